#pragma once

#include <QString>

// The account checks of the sign-in and bind screens. Texts are taken as typed, without trimming.
namespace LoginRules {
// A local part (dot-joined runs without specials, or a quoted string), "@", and a domain (a bracketed
// IPv4 address, or dot-ended labels and a last label of two or more ASCII letters).
bool isEmail(const QString &text);
// 9 to 16 characters: leading "+", an optional "(", 1–4 digits, an optional ")", then digits and
// separators (hyphen, white space, dot, slash).
bool isPhone(const QString &text);
} // namespace LoginRules
