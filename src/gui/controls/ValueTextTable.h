#pragma once
// The display texts of a list parameter, one per value from its minimum to its maximum, fetched
// once when a port binds it (the texts do not follow later changes of the list). Every look-up
// subtracts the minimum and checks the index, so an engine value outside the list answers null
// instead of reading past the table. Editor thread only.

#include <cstddef>
#include <vector>

class AM_View_Interface;
struct ParamInfo;

class ValueTextTable {
  public:
    static constexpr int kTextSize = 32;
    // Lists longer than this keep their first texts only (a range from a broken descriptor must
    // not allocate without end).
    static constexpr int kMaxTexts = 65536;

    // trunc(maximum - minimum) + 1 texts from getParameterText of the parameter's id at
    // minimum + i; a null parameter or interface empties the table.
    void rebuild(AM_View_Interface *inViewInterface, const ParamInfo *inInfo);
    void clear();

    // The text of the value, or null outside the table (NaN included).
    const char *at(float inValue) const;
    // The text at an index from the minimum, or null outside.
    const char *entry(int inIndex) const;
    // The index of the value from the minimum, or -1 outside the table.
    int indexOf(float inValue) const;
    int size() const { return static_cast<int>(myTexts.size() / kTextSize); }
    bool empty() const { return myTexts.empty(); }
    float minimum() const { return myMinimum; }

  private:
    std::vector<char> myTexts;
    float myMinimum = 0.0f;
};
