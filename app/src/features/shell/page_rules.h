#pragma once

#include <QColor>

// The colour pairs of the status pills on the pages of the user's own tab, background first.
namespace quorvane::ui::home {

struct PillColors {
    QColor background;
    QColor foreground;
    bool operator==(const PillColors&) const = default;
};

namespace pills {
inline const PillColors kBlue{QColor::fromRgba(0xFFEAF1FF), QColor::fromRgba(0xFF3B73FF)};
inline const PillColors kGrey{QColor::fromRgba(0xFFF1F5FB), QColor::fromRgba(0xFF6B768A)};
inline const PillColors kGreen{QColor::fromRgba(0xFFE7FBF4), QColor::fromRgba(0xFF157A55)};
inline const PillColors kAmber{QColor::fromRgba(0xFFFFF4E2), QColor::fromRgba(0xFF9A6200)};
}  // namespace pills

// The round light-blue badge behind an action tile's icon.
inline const QColor kTileBadge = QColor::fromRgba(0xFFEAF1FF);

}  // namespace quorvane::ui::home
