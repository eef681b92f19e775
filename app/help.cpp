/*
 * Maps window help topics to anchors in the help document and builds the file address that the
 * desktop opener is given. kHelpTopics is searched in order, and an unknown topic falls back to
 * its first entry, the contents. SetApplicationHelp stores the document path once in g_document,
 * and the three ApplicationHelp functions all read it. An address is built only when the file
 * exists at the time of the call.
 */
#include "app/help.h"

#include "platform/fileio.h"

const std::array<THelpTopic, 21> kHelpTopics = {{
    {kHelpContents, "contents"},
    {kHelpScreen, "screen"},
    {kHelpManualDelete, "manual-delete"},
    {kHelpProperties, "properties"},
    {kHelpScreenTools, "screen-tools"},
    {kHelpReplaceCopy, "replace-copy"},
    {kHelpNullMarks, "null-marks"},
    {kHelpRegexTester, "regex-tester"},
    {kHelpBasic, "basic"},
    {kHelpPickerHours, "picker-hours"},
    {kHelpDeletion, "deletion"},
    {kHelpPickerCharset, "picker-charset"},
    {kHelpPickerAddress, "picker-address"},
    {kHelpNotification, "notification"},
    {kHelpAccounts, "accounts"},
    {kHelpTools, "tools"},
    {kHelpAuxiliary, "auxiliary"},
    {kHelpRuleManager, "rule-manager"},
    {kHelpRuleElement, "rule-element"},
    {kHelpVirusAssistant, "virus-assistant"},
    {kHelpBoardAssistant, "board-assistant"},
}};

namespace {

// Empty until SetApplicationHelp runs; the functions below treat empty as no document set.
std::string g_document;

// '/' is kept as it is, so path separators stay literal in the address.
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string HelpAnchor(int context) {
  for (const THelpTopic& topic : kHelpTopics)
    if (topic.Context == context) return topic.Anchor;
  return kHelpTopics[0].Anchor;
}

std::string HelpAddress(const std::string& document, int context) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string address = "file://";
  // Each byte is encoded on its own, so a multibyte name becomes several %XX triples. E.g. a space
  // (0x20) gives '%', kHex[2] and kHex[0]: "%20".
  for (unsigned char c : document) {
    if (Unreserved(c)) {
      address += static_cast<char>(c);
    } else {
      address += '%';
      address += kHex[c >> 4];
      address += kHex[c & 15];
    }
  }
  return address + "#" + HelpAnchor(context);
}

void SetApplicationHelp(const TAppPaths& paths) { g_document = paths.At(kHelpFileName); }

std::string ApplicationHelpAddress(int context) {
  // Existence is checked on every call, so a document removed after start yields an empty address.
  if (g_document.empty() || !tarn::FileExists(g_document)) return {};
  return HelpAddress(g_document, context);
}

bool ApplicationHelpMissing() { return !g_document.empty() && !tarn::FileExists(g_document); }

std::string ApplicationHelpDocument() { return g_document; }
