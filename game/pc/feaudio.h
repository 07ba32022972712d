// The front end's speech: short spoken clips named by up to four
// characters, one archive of them per language. A clip is a small sound
// bank read from disk when asked for, registered, played once and let go.
// Clips whose names begin with "c" stand alone; the others run on through
// their numbers (x10, x11 ... x19, as long as the next one exists). While
// speech plays, the front end's music is lowered.
#pragma once

#include <cstdint>

// Resets the player and reads the archive's directory ("%s%s\%s.viv": the
// speech folder and the language's name twice; Swedish speaks English).
// The directory, or null when the archive cannot be read.
void* Feaudio_OpenSpeech(int32_t language);
void Feaudio_CloseSpeech();
// Starts the clip (a run of clips for a name not beginning with "c"); 1.
int32_t Feaudio_PlayClip(const char* name);
// Ends the speech at the next service.
void Feaudio_StopSpeech();
// Every front-end frame: moves the reads and the clips along. 1 while
// speech is under way, else 0.
int32_t Feaudio_Service();
// The name last asked to play ("" none yet), kept after it ends.
const char* Feaudio_LastAsked();
// The clip playing or being read ("" none).
const char* Feaudio_CurrentClip();
