#pragma once
// The codes of the keys that are not characters, as the input router hands them to keyDown
// (backspace and delete are the view manager's kKeyBackspace and kKeyDelete).

namespace AM_Key {
enum Code : int { kTab = 9, kEscape = 27, kLeft = 28, kRight = 29, kUp = 30, kDown = 31 };
} // namespace AM_Key
