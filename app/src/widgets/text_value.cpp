/*
 * Stores a text and signals only real changes, so setting an equal value stays silent.
 */
#include "widgets/text_value.h"

namespace quorvane::ui {

void TextValue::setText(const QString& text) {
    if (text == _text) {
        return;
    }
    _text = text;
    emit textChanged(_text);
}

}  // namespace quorvane::ui
