#pragma once
// The application title: what the taskbar and the panels' captions show
// ("Tarvo", or "Invertor : Tarvo" once the main window has put its caption
// prefix before it). Kept apart from Qt's display name, which some platforms
// would append to every window caption.
#include <QString>

QString applicationTitle();
// The program's own name; any prefix is dropped.
void setApplicationTitle(const QString& title);
// The main window's prefix before the program's name. It always goes before
// the name alone, never before an earlier prefix: a second main window in
// one process must not stack its prefix onto the first one's.
void setApplicationTitlePrefix(const QString& prefix);
