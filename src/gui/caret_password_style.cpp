/*
 * Answers one style hint itself, the password mask character, and leaves the others to the base
 * style.
 */
#include "gui/caret_password_style.h"

namespace tilpaxo {

int CaretPasswordStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                  QStyleHintReturn* returnData) const {
  if (hint == SH_LineEdit_PasswordCharacter) return '^';
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace tilpaxo
