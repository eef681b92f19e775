// Header, date and identity utilities used across the program on decoded headers and texts.
//
// They keep no state. Header texts are lines ended by LF (normally CR LF), as DecodeMail makes
// them; lines are taken by splitting at LF, so empty lines vanish and a search goes on past them.
//
// Outputs that the program keeps in fixed buffers (a header value, the 1024-byte date text, the
// mail identity, a log value) take the capacity of that buffer: at most capacity - 1 bytes are
// written (the room before a terminator), cut so that no double-byte character is split.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/clock.h"

// Capacity of the date text of the check and the logs.
inline constexpr size_t kMailDateCapacity = 1024;
// How much of a header the mail identity looks at, and the most its value may hold.
inline constexpr size_t kChecksumWindow = 16384;
// Log values longer than this are cut ("..." appended).
inline constexpr size_t kLogValueMax = 450;

// The value of the first line that begins with name (its colon included), compared without regard
// to case: the rest after the name, one leading space removed, a CR at its end removed, at most
// capacity - 1 bytes. Returns true with the value in out; false with out empty.
bool GetHeaderValue(std::string& out, std::string_view header, std::string_view name, size_t capacity);

// As GetHeaderValue, without a bound, and the value is cut before its first CR. True when a line was
// found (the value may be empty); false and out empty otherwise.
bool GetHeaderValueStr(std::string& out, std::string_view header, std::string_view name);

// Turns a mail date of any common form ("Mon, 5 Jan 2004 12:34:56 +0900", no day name, no blank
// after the comma, two-digit years, no seconds, zone names of the US and JST, no zone = UTC) into the system's date form
// "yyyy/mm/dd hh:nn:ss" in Japan time. Returns true with the text replaced; false leaves it as it
// was (callers clear it then).
bool ParseMailDate(std::string& text);

// The mail date of a header: the normalised Date: value; else "-" and the date after the last ";"
// of the first Received: line; else "-0000/00/00 00:00:00". out always holds a date form.
void GetMailDate(std::string& out, std::string_view header);

// Removes the leading "-" of a date not taken from Date:. True when there was one.
bool StripDerivedDateMark(std::string& text);

// "Mon, 5 Jan 2004 09:05:03 +0900" of a Japan-time calendar time (for now: JapanTime(WallClock())).
// The day name follows from the date.
std::string FormatRfcDateJst(const tarn::CivilTime& japanTime);

// The identity of a mail on servers checked without UIDL: "%08X-%08X: %s" with the sum and the XOR
// (signed bytes, 32 bits) of the Return-Path, Date, Received, Message-Id and Content-Type lines
// among the first 16384 bytes, and the Message-Id value (else the Date value).
void MakeHeaderChecksumId(std::string_view header, std::string& out);

// A value for the logs: trailing control bytes and spaces removed; longer than 450 bytes, cut to 445
// (446 when that keeps a double-byte character whole) and " ..." appended.
std::string TruncateForLog(std::string_view text);

// 0 when the first Content-Type: value begins with "multipart" (any case), -1 otherwise.
int IsMultipartMail(std::string_view header);

// Removes every CR, giving the GUI thread a turn between chunks of a large text.
void RemoveCarriageReturns(std::string& text);

// Every lone CR and lone LF becomes CR LF (CR LF stays; LF CR becomes CR LF CR LF). Trail bytes of
// double-byte characters are never CR or LF, and a broken lead byte at a line end does not swallow
// the line end: it stays a byte of its own.
std::string NormalizeLineBreaks(std::string_view text);
// NormalizeLineBreaks in place: a text already in CR LF is not copied.
void NormalizeLineBreaksInPlace(std::string& text);
// NormalizeLineBreaksInPlace, then a turn for the GUI thread.
void AdjustLineBreaksInPlace(std::string& text);
