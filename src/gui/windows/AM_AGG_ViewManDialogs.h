#pragma once
// The dialogs one GUI manager has open (internal to the manager's files). A dialog closes itself
// from its own event handling, so closed ones are deleted later, once their handling has returned.

#include "gui/windows/AM_AGG_Dialog.h"
#include "gui/windows/AM_AGG_ViewMan.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AM_AGG_ViewMan::DialogSet {
    std::unique_ptr<AM_AGG_Dialog> textEntry;
    std::unique_ptr<AM_AGG_Dialog> savePreset;
    std::unique_ptr<AM_AGG_Dialog> messageBox;
    // Message boxes asked for while one was open (title, text), shown in turn.
    std::deque<std::pair<std::string, std::string>> waitingBoxes;
    std::vector<std::unique_ptr<AM_AGG_Dialog>> retired;
    // The text entry's field as text, shared by opening and OK (1023 characters and a zero).
    char textEntryBuffer[AM_AGG_ViewMan::kTextEntrySize] = {};
    // The answer to the preset-exists question while a save runs (-1: not asked).
    int existsAnswer = -1;

    // Closes the dialog and keeps it until its handling has returned.
    void retire(std::unique_ptr<AM_AGG_Dialog> &ioDialog) {
        if (!ioDialog)
            return;
        ioDialog->close();
        retired.push_back(std::move(ioDialog));
    }
    void reap() {
        for (auto *slot : {&textEntry, &savePreset, &messageBox})
            if (*slot && !(*slot)->isOpen())
                retire(*slot);
        std::erase_if(retired, [](const std::unique_ptr<AM_AGG_Dialog> &inDialog) {
            return !inDialog->isOpen() && !inDialog->isHandling();
        });
    }
    void closeAll() {
        for (auto *slot : {&textEntry, &savePreset, &messageBox})
            retire(*slot);
        for (auto &dialog : retired)
            dialog->close();
        retired.clear();
    }
    bool messageBoxOpen() const { return messageBox && messageBox->isOpen(); }
};
