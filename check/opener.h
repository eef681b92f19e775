// Showing a file to the user: the check run's records (the joined crash records, an individual log)
// are opened in the user's own programs. The windows implement this with the desktop's services;
// the headless form records what it was asked, for tests and the command-line check modes.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TFileOpener {
 public:
  virtual ~TFileOpener() = default;
  // Opens a file with the program the desktop associates with its type. False when none would.
  virtual bool OpenWithAssociation(const std::string& path) = 0;
  // Opens a file in the user's text editor, whatever its extension says. False when that failed.
  virtual bool OpenInTextEditor(const std::string& path) = 0;
  // Opens a list or log file in the user's text editor for editing, without waiting for it; a
  // failure is said in a box naming the file by label, once it is known (an opener that ends
  // without having found a program tells so only by its exit status).
  virtual void EditTextFile(const std::string& path, const std::string& label) = 0;
  // As the two above, for a caller that says a failure: done(opened) tells whether a program took the
  // file once that is known (an opener that ends without having found a program tells so only by its
  // exit status). done runs later from the event loop, or before the call returns; not at all when
  // the opener is gone by then (its window with it).
  virtual void OpenWithAssociationThen(const std::string& path, std::function<void(bool opened)> done) {
    done(OpenWithAssociation(path));
  }
  virtual void OpenInTextEditorThen(const std::string& path, std::function<void(bool opened)> done) {
    done(OpenInTextEditor(path));
  }
};

// Opens nothing; records the requests ("assoc <path>", "editor <path>", "edit <path>") in order.
class THeadlessFileOpener : public TFileOpener {
 public:
  bool OpenWithAssociation(const std::string& path) override {
    Calls.push_back("assoc " + path);
    return AssociationResult;
  }
  bool OpenInTextEditor(const std::string& path) override {
    Calls.push_back("editor " + path);
    return EditorResult;
  }
  void EditTextFile(const std::string& path, const std::string&) override { Calls.push_back("edit " + path); }
  std::vector<std::string> Calls;
  bool AssociationResult = true;
  bool EditorResult = true;
};
