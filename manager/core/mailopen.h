// What the screen's "open" command opens for a view, and the warnings before a stored .eml mail is
// handed to the mail program.
#pragma once

#include <string>
#include <string_view>

#include "platform/paths.h"

// The file a list or general-log view stands for: the list file of views 0 to 6 (in the -l folder
// when one was given), LOG/LOG02.TXT for view 7, LOG/LOG01.TXT for view 8; "" for other views.
std::string ViewFilePath(const TAppPaths& paths, int view);

// The folder an individual-log view stands for: LOG for view 9, LOG/<entry without "@"> for a
// folder view.
std::string ViewFolderPath(const TAppPaths& paths, int view, std::string_view entry);

// The result of making sure the view's file exists before it is opened.
enum class TViewFileReady {
  Exists,       // there already
  Created,      // created empty
  NoFolder,     // its folder is missing: the command ends without a word
  CreateFailed, // the empty file could not be written
};
TViewFileReady EnsureViewFile(const std::string& path);

// The question asked before a stored .eml mail is opened, from its signs: an attachment declared,
// an iframe loading a part of the mail (a direct-action virus's tag), an image or frame loaded from
// a web address with a query (a web beacon). "" when the mail shows none of them.
std::string EmlWarningText(std::string_view mailText);
