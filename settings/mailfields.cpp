/*
 * Keeps the program's single current-mail record, handed out by reference and reset to empty
 * fields by assignment.
 */
#include "settings/mailfields.h"

namespace {
TMailHeaderFields g_fields;
}

TMailHeaderFields& MailHeaderFields() { return g_fields; }
void ResetMailHeaderFields() { g_fields = TMailHeaderFields{}; }
