#pragma once
// The application title: what the taskbar and the panels' captions show
// ("Tarvo", or "Invertor : Tarvo" once the main window has applied its
// settings). Kept apart from Qt's display name, which some platforms would
// append to every window caption.
#include <QString>

QString applicationTitle();
void setApplicationTitle(const QString& title);
