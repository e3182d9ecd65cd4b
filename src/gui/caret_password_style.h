#pragma once

#include <QProxyStyle>

namespace tilpaxo {

// Draws "^" for every character of a password edit instead of the platform's bullet.
class CaretPasswordStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace tilpaxo
