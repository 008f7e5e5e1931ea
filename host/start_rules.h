#pragma once

#include <functional>

#include <QStringList>

// How a start of the program behaves, from its arguments.
namespace quorvane::host {

// Started by the system at login ("--autostart") with a tray to come back from: the window
// stays hidden. Without a tray it shows, or the user would have no way to it.
bool StartsHidden(const QStringList& arguments, const std::function<bool()>& trayAvailable);

// A later start asks the running client to come to the front, unless the system started it at
// login: a window the user keeps in the tray stays there.
bool AsksFirstToComeForward(const QStringList& arguments);

// An elevated copy started by the running client for global mode takes the client's place
// instead of asking it to come forward.
bool TakesOverFromFirst(const QStringList& arguments);

}  // namespace quorvane::host
