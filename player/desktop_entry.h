// The id under which the desktop knows zub: its desktop entry is <id>.desktop, its icon <id>, its
// AppStream component <id>. MPRIS's DesktopEntry, the Wayland window's application id and the
// handler the desktop's mimeapps.list names all use it.
#pragma once

inline constexpr char kDesktopEntryId[] = "net.zubplayer.zub";
