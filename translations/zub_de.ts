<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Main</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>TAboutBox</name>
    <message>
        <source>zub is free software under the GNU General Public License, version 3 or later. It comes with no warranty.</source>
        <translation>zub ist freie Software unter der GNU General Public License, Version 3 oder später. Es gibt keine Gewährleistung.</translation>
    </message>
    <message>
        <source>windows, painting, the tray, the network</source>
        <translation>Fenster, Zeichnen, Infobereich, Netzwerk</translation>
    </message>
    <message>
        <source>CD drives and disc images</source>
        <translation>CD-Laufwerke und Abbilder</translation>
    </message>
    <message>
        <source>sound output and volume</source>
        <translation>Tonausgabe und Lautstärke</translation>
    </message>
    <message>
        <source>MusicBrainz disc identifiers</source>
        <translation>MusicBrainz-Kennungen der CDs</translation>
    </message>
    <message>
        <source>MusicBrainz replies</source>
        <translation>Antworten von MusicBrainz</translation>
    </message>
    <message>
        <source>About ZUB</source>
        <translation>Über ZUB</translation>
    </message>
    <message>
        <source>Zubrano Gildmark Edition, version %1</source>
        <translation>Zubrano Gildmark Edition, Version %1</translation>
    </message>
    <message>
        <source>Built on:</source>
        <translation>Gebaut auf:</translation>
    </message>
</context>
<context>
    <name>TCddbForm</name>
    <message>
        <source>CDDB Query</source>
        <translation>CDDB-Abfrage</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Ask the MusicBrainz web service instead</source>
        <translation>Stattdessen den Webdienst MusicBrainz fragen</translation>
    </message>
    <message>
        <source>Asking MusicBrainz ...</source>
        <translation>Frage MusicBrainz ...</translation>
    </message>
</context>
<context>
    <name>TConfigForm</name>
    <message>
        <source>Use this CD-ROM Unit : </source>
        <translation>Dieses CD-ROM-Laufwerk : </translation>
    </message>
    <message>
        <source>CD-ROM Unit Type :</source>
        <translation>Laufwerkstyp :</translation>
    </message>
    <message>
        <source>RIP Mode :</source>
        <translation>Lesemodus :</translation>
    </message>
    <message>
        <source>CDDB Server : </source>
        <translation>CDDB-Server : </translation>
    </message>
    <message>
        <source>Use this sound card :</source>
        <translation>Diese Soundkarte :</translation>
    </message>
    <message>
        <source>Callback Type :</source>
        <translation>Rückruftyp :</translation>
    </message>
    <message>
        <source>CD Unit Settings</source>
        <translation>CD-Laufwerk</translation>
    </message>
    <message>
        <source>Multi Monitor Aware (Win98 Only)</source>
        <translation>Mehrere Bildschirme (nur Win98)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TDspForm</name>
    <message>
        <source>Digital Sound Processor</source>
        <translation>Digitaler Klangprozessor</translation>
    </message>
    <message>
        <source>Hides the Digital Effects Processor Window</source>
        <translation>Blendet das Fenster des digitalen Effektprozessors aus</translation>
    </message>
    <message>
        <source>Preamplification</source>
        <translation>Vorverstärkung</translation>
    </message>
    <message>
        <source>Preamp, percent</source>
        <translation>Vorverstärker, Prozent</translation>
    </message>
    <message>
        <source>Enable/Disable the Preamp</source>
        <translation>Vorverstärker ein/aus</translation>
    </message>
    <message>
        <source>Pitch Shifter</source>
        <translation>Tonhöhe</translation>
    </message>
    <message>
        <source>Pitch, percent</source>
        <translation>Tonhöhe, Prozent</translation>
    </message>
    <message>
        <source>Enable/Disable the Pitch Shifter</source>
        <translation>Tonhöhenverschiebung ein/aus</translation>
    </message>
    <message>
        <source>Delay</source>
        <translation>Echo</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Delay left, ms</source>
        <translation>Echo links, ms</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Rechts</translation>
    </message>
    <message>
        <source>Delay right, ms</source>
        <translation>Echo rechts, ms</translation>
    </message>
    <message>
        <source>Enable/Disable the Delay</source>
        <translation>Echo ein/aus</translation>
    </message>
    <message>
        <source>Master</source>
        <translation>Gesamt</translation>
    </message>
    <message>
        <source>Master volume</source>
        <translation>Gesamtlautstärke</translation>
    </message>
    <message>
        <source>Balance</source>
        <translation>Balance</translation>
    </message>
    <message>
        <source>Phase Shifter</source>
        <translation>Phasenschieber</translation>
    </message>
    <message>
        <source>Enable/Disable the Phase Shifter</source>
        <translation>Phasenschieber ein/aus</translation>
    </message>
    <message>
        <source>Graphic Equalizer</source>
        <translation>Grafischer Equalizer</translation>
    </message>
    <message>
        <source>Gain, %1</source>
        <translation>Verstärkung, %1</translation>
    </message>
    <message>
        <source>Enable/Disable the Equalizer</source>
        <translation>Equalizer ein/aus</translation>
    </message>
    <message>
        <source>External Plugins</source>
        <translation>Externe Plug-ins</translation>
    </message>
    <message>
        <source>Load a plugin into DSP %1</source>
        <translation>Ein Plug-in in DSP %1 laden</translation>
    </message>
    <message>
        <source>Reset DSP</source>
        <translation>DSP zurück</translation>
    </message>
    <message>
        <source>resets all the effects</source>
        <translation>setzt alle Effekte zurück</translation>
    </message>
    <message>
        <source>Load DSP</source>
        <translation>DSP laden</translation>
    </message>
    <message>
        <source>Load an effect profile from the disc</source>
        <translation>Ein Effektprofil vom Datenträger laden</translation>
    </message>
    <message>
        <source>Save DSP</source>
        <translation>DSP sichern</translation>
    </message>
    <message>
        <source>Save to disc this effect profile</source>
        <translation>Dieses Effektprofil auf dem Datenträger sichern</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>Leistung</translation>
    </message>
    <message>
        <source>Reset Preamp</source>
        <translation>Vorverstärker zurücksetzen</translation>
    </message>
    <message>
        <source>Reset Pitch Shifter</source>
        <translation>Tonhöhe zurücksetzen</translation>
    </message>
    <message>
        <source>Reset Delay</source>
        <translation>Echo zurücksetzen</translation>
    </message>
    <message>
        <source>Reset Frequency Shifter</source>
        <translation>Phasenschieber zurücksetzen</translation>
    </message>
    <message>
        <source>Reset EQ</source>
        <translation>Equalizer zurücksetzen</translation>
    </message>
    <message>
        <source>Hide Controller</source>
        <translation>Bedienfeld ausblenden</translation>
    </message>
    <message>
        <source>Configure Plugin</source>
        <translation>Plug-in einrichten</translation>
    </message>
    <message>
        <source>Choose a DSP Plugin</source>
        <translation>Ein DSP-Plug-in wählen</translation>
    </message>
    <message>
        <source>Save a DSP Preset</source>
        <translation>Eine DSP-Voreinstellung sichern</translation>
    </message>
    <message>
        <source>Load a DSP Preset</source>
        <translation>Eine DSP-Voreinstellung laden</translation>
    </message>
</context>
<context>
    <name>TMainWindow</name>
    <message>
        <source>Track Selection</source>
        <translation>Titelauswahl</translation>
    </message>
    <message>
        <source>Previous Track</source>
        <translation>Vorheriger Titel</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Next Track</source>
        <translation>Nächster Titel</translation>
    </message>
    <message>
        <source>Eject Disc</source>
        <translation>CD auswerfen</translation>
    </message>
    <message>
        <source>Left level</source>
        <translation>Pegel links</translation>
    </message>
    <message>
        <source>Right level</source>
        <translation>Pegel rechts</translation>
    </message>
    <message>
        <source>To tray</source>
        <translation>In den Infobereich</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Höhe</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Track number</source>
        <translation>Titelnummer</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Anzeige</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>Spektrum</translation>
    </message>
    <message>
        <source>Play Time:</source>
        <translation>Spielzeit:</translation>
    </message>
    <message>
        <source>Track Time:</source>
        <translation>Titelzeit:</translation>
    </message>
    <message>
        <source>Disc Time:</source>
        <translation>CD-Zeit:</translation>
    </message>
    <message>
        <source>Track Count: </source>
        <translation>Titel: </translation>
    </message>
    <message>
        <source>Vis Style</source>
        <translation>Vis-Stil</translation>
    </message>
    <message>
        <source>CDDB</source>
        <translation>CDDB</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>DSP</source>
        <translation>DSP</translation>
    </message>
    <message>
        <source>Visualisation Style</source>
        <translation>Visualisierungsstil</translation>
    </message>
    <message>
        <source>Bars</source>
        <translation>Balken</translation>
    </message>
    <message>
        <source>Dots</source>
        <translation>Punkte</translation>
    </message>
    <message>
        <source>Lines</source>
        <translation>Linien</translation>
    </message>
    <message>
        <source>Peaks</source>
        <translation>Spitzen</translation>
    </message>
    <message>
        <source>Vertical Lines</source>
        <translation>Senkrechte Linien</translation>
    </message>
    <message>
        <source>Time Scroll</source>
        <translation>Zeitverlauf</translation>
    </message>
    <message>
        <source>Disable Visualisation</source>
        <translation>Visualisierung aus</translation>
    </message>
    <message>
        <source>Play Control</source>
        <translation>Wiedergabesteuerung</translation>
    </message>
    <message>
        <source>Get CD Data</source>
        <translation>CD-Daten holen</translation>
    </message>
    <message>
        <source>Edit CD Data</source>
        <translation>CD-Daten bearbeiten</translation>
    </message>
    <message>
        <source>Allways On Top</source>
        <translation>Immer im Vordergrund</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>TPlayerController</name>
    <message>
        <source>DEVICE NOT AVAILABLE</source>
        <translation>GERAET NICHT VERFUEGBAR</translation>
    </message>
    <message>
        <source>NO DISC</source>
        <translation>KEINE CD</translation>
    </message>
    <message>
        <source>CANNOT READ TOC.</source>
        <translation>INHALT NICHT LESBAR.</translation>
    </message>
    <message>
        <source>DATA CD</source>
        <translation>DATEN-CD</translation>
    </message>
    <message>
        <source>Track %1</source>
        <translation>Titel %1</translation>
    </message>
    <message>
        <source>DISC INSERTED</source>
        <translation>CD EINGELEGT</translation>
    </message>
    <message>
        <source>PLAYING </source>
        <translation>SPIELT </translation>
    </message>
    <message>
        <source>STOPPED</source>
        <translation>GESTOPPT</translation>
    </message>
    <message>
        <source>STARTING...WAIT</source>
        <translation>STARTET...WARTEN</translation>
    </message>
    <message>
        <source>STOPPING...WAIT</source>
        <translation>STOPPT...WARTEN</translation>
    </message>
    <message>
        <source>SEEKING...WAIT</source>
        <translation>SUCHT...WARTEN</translation>
    </message>
    <message>
        <source>PAUSED</source>
        <translation>PAUSE</translation>
    </message>
    <message>
        <source>LOADING DISC...WAIT</source>
        <translation>LAEDT CD...WARTEN</translation>
    </message>
    <message>
        <source>EJECTING DISC...WAIT</source>
        <translation>WIRFT CD AUS...WARTEN</translation>
    </message>
    <message>
        <source>CANNOT READ/PLAY AUDIO DATA.</source>
        <translation>AUDIODATEN NICHT LES-/SPIELBAR.</translation>
    </message>
    <message>
        <source>NO SOUND SERVER ANSWERS.</source>
        <translation>KEIN SOUNDSERVER ANTWORTET.</translation>
    </message>
</context>
<context>
    <name>Tcddbeditform</name>
    <message>
        <source>Track Name</source>
        <translation>Titelname</translation>
    </message>
    <message>
        <source>Track Number</source>
        <translation>Titelnummer</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>&amp;Leeren</translation>
    </message>
    <message>
        <source>&amp;Rename</source>
        <translation>&amp;Umbenennen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Artist/Title :</source>
        <translation>Interpret/Titel :</translation>
    </message>
</context>
<context>
    <name>ZubOptions</name>
    <message>
        <source>zub: --disc needs an image file</source>
        <translation>zub: --disc braucht eine Abbild-Datei</translation>
    </message>
    <message>
        <source>zub: unknown argument &quot;%1&quot; (zub --help lists the options)</source>
        <translation>zub: unbekanntes Argument „%1“ (zub --help nennt die Optionen)</translation>
    </message>
    <message>
        <source>Licence: GPL-3.0-or-later (GNU General Public License, version 3 or later).
zub is free software: you may change and share it. It comes with no warranty.
</source>
        <translation>Lizenz: GPL-3.0-or-later (GNU General Public License, Version 3 oder später).
zub ist freie Software: Sie dürfen sie ändern und weitergeben. Es gibt keine Gewährleistung.
</translation>
    </message>
    <message>
        <source>zub: unable to load %1</source>
        <translation>zub: %1 lässt sich nicht laden</translation>
    </message>
    <message>
        <source>Usage: zub [-resetwinpos] [--disc FILE] [--play] [DISC] [--version] [--help]
       zub --pause | --play-pause | --stop | --next | --previous | --eject | --show
  -resetwinpos  as the first argument: ignore the stored window positions once
  --disc FILE   load a disc image (cue/bin, toc, nrg) into the virtual drive
  DISC          a disc image, a CD drive (/dev/sr0), the mount point of an audio CD,
                or a file:// or cdda:// address of these
  --play        press Play once the disc is seen
  --pause, --play-pause, --stop, --next, --previous, --eject
                press that button of the player that runs, and end
  --show        bring the player that runs to the front, and end
  --version     print the version and end
  --help        print this text and end
A player that runs already in the session takes the disc and --play from a second
zub, which then ends.
</source>
        <translation>Aufruf: zub [-resetwinpos] [--disc DATEI] [--play] [CD] [--version] [--help]
       zub --pause | --play-pause | --stop | --next | --previous | --eject | --show
  -resetwinpos  als erstes Argument: die gespeicherten Fensterpositionen einmal übergehen
  --disc DATEI  ein CD-Abbild (cue/bin, toc, nrg) in das virtuelle Laufwerk laden
  CD            ein CD-Abbild, ein CD-Laufwerk (/dev/sr0), der Einhängepunkt einer Audio-CD
                oder eine file://- oder cdda://-Adresse davon
  --play        Wiedergabe starten, sobald die CD erkannt ist
  --pause, --play-pause, --stop, --next, --previous, --eject
                diese Taste des laufenden Spielers drücken und enden
  --show        den laufenden Spieler in den Vordergrund holen und enden
  --version     die Version ausgeben und enden
  --help        diesen Text ausgeben und enden
Ein Spieler, der in der Sitzung schon läuft, übernimmt die CD und --play von einem zweiten
zub, der dann endet.
</translation>
    </message>
</context>
</TS>
