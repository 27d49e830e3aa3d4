#pragma once
// Captures the debug log while the object lives (test programs keep the log silent otherwise).
// Entries are the texts of whole log calls; pieces are the lines the log split them into.

#include <mutex>
#include <string>
#include <vector>

#include "foundation/AM_LogSink.h"

class LogCapture : public AM_LogSink {
  public:
    LogCapture() { myPrevious = AM_STD::setLogSink(this); }
    ~LogCapture() override { AM_STD::setLogSink(myPrevious); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    void writePiece(const char *inText, int inLength, bool) override {
        std::lock_guard<std::mutex> lock(myMutex);
        myPieces.emplace_back(inText, static_cast<std::size_t>(inLength));
        myCurrent.append(inText, static_cast<std::size_t>(inLength));
    }
    void endEntry(bool) override {
        std::lock_guard<std::mutex> lock(myMutex);
        myEntries.push_back(myCurrent);
        myCurrent.clear();
    }

    std::vector<std::string> entries() const {
        std::lock_guard<std::mutex> lock(myMutex);
        return myEntries;
    }
    std::vector<std::string> pieces() const {
        std::lock_guard<std::mutex> lock(myMutex);
        return myPieces;
    }
    // True when some entry contains the text.
    bool contains(const std::string &inText) const {
        std::lock_guard<std::mutex> lock(myMutex);
        for (const auto &entry : myEntries)
            if (entry.find(inText) != std::string::npos)
                return true;
        return false;
    }
    // How many entries are exactly the text.
    int count(const std::string &inEntry) const {
        std::lock_guard<std::mutex> lock(myMutex);
        int found = 0;
        for (const auto &entry : myEntries)
            found += entry == inEntry ? 1 : 0;
        return found;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(myMutex);
        myEntries.clear();
        myPieces.clear();
        myCurrent.clear();
    }

  private:
    mutable std::mutex myMutex;
    std::vector<std::string> myEntries;
    std::vector<std::string> myPieces;
    std::string myCurrent;
    AM_LogSink *myPrevious = nullptr;
};
