#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "gui/form_settings_binding.h"
#include "gui/tform1.h"
#include "modal_answerer.h"
#include "settings/settings_store.h"

namespace tilpaxo::testing {

// One run of the window over a settings file, as the program makes it: the file read, the window
// built and first shown, then closed as its close box does, the window gone, the file written.
class WindowRun {
 public:
  explicit WindowRun(const std::string& path);

  // The first showing, with any box answered by OK, or by `answer`.
  void Show();
  void Show(const ModalAnswerer::Answer& answer);

  TForm1& Form() { return *form_; }
  const Form1Controls& C() { return form_->Controls(); }
  const std::vector<SeenBox>& Boxes() const { return boxes_; }
  // The store's load, as the program reports it on standard error when it failed.
  const Result<>& Loaded() const { return loaded_; }
  SettingsStore& Store() { return store_; }

  // Closes the window (a close request), lets it go and writes the file.
  Result<> CloseAndWrite();

  // Lets the window go without a close request and writes the file.
  Result<> GoAndWrite();

 private:
  SettingsStore store_;
  Result<> loaded_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<FormSettingsBinding> binding_;  // after the window: it goes first
  std::vector<SeenBox> boxes_;
};

}  // namespace tilpaxo::testing
