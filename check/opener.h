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
  // Opens a list or log file in the user's text editor for editing, without waiting for it; a
  // failure is said in a box naming the file by label, once it is known (an opener that ends
  // without having found a program tells so only by its exit status).
  virtual void EditTextFile(const std::string& path, const std::string& label) = 0;
  // Hand a file to the program the desktop associates with its type, or to the user's text
  // editor whatever its extension says, and return at once, for a caller that says a failure:
  // done(opened) tells whether a program took the file once that is known (an opener that ends
  // without having found a program tells so only by its exit status). done runs later from the
  // event loop, or before the call returns; not at all when the opener is gone by then (its window
  // with it).
  virtual void OpenWithAssociationThen(const std::string& path, std::function<void(bool opened)> done) = 0;
  virtual void OpenInTextEditorThen(const std::string& path, std::function<void(bool opened)> done) = 0;
};

// The file with the program the desktop associates with it, and in the user's text editor where
// none takes it; done(opened) once that is known. The opener must outlive the open.
inline void OpenWithAssociationOrEditor(TFileOpener& opener, const std::string& path,
                                        std::function<void(bool opened)> done) {
  opener.OpenWithAssociationThen(path, [&opener, path, done](bool opened) {
    if (opened) return done(true);
    opener.OpenInTextEditorThen(path, done);
  });
}

// Opens nothing; records the requests ("assoc <path>", "editor <path>", "edit <path>") in order
// and answers each at once.
class THeadlessFileOpener : public TFileOpener {
 public:
  void OpenWithAssociationThen(const std::string& path, std::function<void(bool opened)> done) override {
    Calls.push_back("assoc " + path);
    if (done) done(AssociationResult);
  }
  void OpenInTextEditorThen(const std::string& path, std::function<void(bool opened)> done) override {
    Calls.push_back("editor " + path);
    if (done) done(EditorResult);
  }
  void EditTextFile(const std::string& path, const std::string&) override { Calls.push_back("edit " + path); }
  std::vector<std::string> Calls;
  bool AssociationResult = true;
  bool EditorResult = true;
};
