// Tidying of a list before it is saved (tarnwk.ini OTHER LIST_SEIRI).
//
// Mode 0 drops empty lines only. Mode 2 also drops every entry that repeats an earlier one: in the
// address lists (allow, sender, recipient) address entries compare without regard to ASCII case,
// everything else byte for byte, and in the allow list a leading "%%" (no notification) is not
// part of what is compared. Mode 1 (and any other value) also drops an address entry name@domain
// when the same list holds the domain entry @domain (in any case; "@@domain" and subdomains do not
// count). Regular-expression entries ("##") are never addresses. The kept lines keep their order
// and their spelling; of repeated entries the first stays.
//
// "@" is looked for on character boundaries only: the trail byte 0x40 of "ァ" is no "@".
#pragma once

#include <string>
#include <vector>

std::vector<std::string> TidyList(int kind, int mode, const std::vector<std::string>& lines);
