#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  const std::optional<std::string>& LoadProblem() const { return loadProblem_; }
  SettingsStore& Store() { return store_; }

  // Closes the window (a close request), lets it go and writes the file.
  std::optional<std::string> CloseAndWrite();

  // Lets the window go without a close request and writes the file.
  std::optional<std::string> GoAndWrite();

 private:
  SettingsStore store_;
  std::optional<std::string> loadProblem_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<FormSettingsBinding> binding_;  // after the window: it goes first
  std::vector<SeenBox> boxes_;
};

}  // namespace tilpaxo::testing
