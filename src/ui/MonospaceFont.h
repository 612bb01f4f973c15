#pragma once

#include <QFont>

// Whether the font, as the system resolves it, draws "i" and "W" with the same advance. Qt's
// fixedPitch() is no guide: it is false for some monospaced faces (Noto Sans Mono under fontconfig).
bool drawsMonospaced(const QFont& font);

// A font that draws monospaced at pointSize: Courier New where it is installed, else the system's
// fixed font, else the first known monospaced family the system has. With none of them, the
// system's fixed font.
QFont monospacedFont(int pointSize);
