// The mail decoder (being filled in: these are placeholders that keep callers building).
#include "pop3/mime.h"

int DecodeMail(std::string_view, std::string& header, std::string& body, std::string& attachmentNames, int) {
  header.clear();
  body.clear();
  attachmentNames.clear();
  return 1;
}

std::string EngineStampLine() { return "X-TRN-POP3Engine: 0.77\r\n"; }

std::string ReadEngineStamp(std::string_view) { return {}; }

int ExtractBoundary(std::string_view, std::string& delimiter) {
  delimiter.clear();
  return 0;
}

int DecodeMimePart(std::string&, std::string&) { return 1; }

int DecodeTransferEncoding(std::string&, int) { return 0; }

int ExtractAttachmentName(std::string&, std::string&) { return 1; }

void PercentDecode(std::string&) {}
