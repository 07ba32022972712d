// The option pages with handlers of their own: the audio page (three level
// sliders heard while they change, the music choice played at once, a
// change of output format restarting the sound), the force-feedback page
// (one strength slider felt at once) and the credits (the team's lines
// scrolled over a background, with a picture among them).
#pragma once

#include <cstdint>

struct MenuScreen;

// Sliders show a level on 0..139 (audio) or 0..140 (force); the settings
// bytes hold the shown value while the page runs.
int32_t Options_ShownLevel(int32_t level);     // 0..127 -> 0..139
int32_t Options_Level(int32_t shown);          // -> 0..127
int32_t Options_StepLevel(int32_t shown, int32_t direction);
int32_t Options_ShownStrength(int32_t percent);  // 0..100 -> 0..140
int32_t Options_Strength(int32_t shown);         // -> 0..100
int32_t Options_StepStrength(int32_t shown, int32_t direction);

intptr_t Options_AudioScreen(MenuScreen* screen);
intptr_t Options_ForceFeedbackScreen(MenuScreen* screen);
// Always -1.
intptr_t CreditsScreen(MenuScreen* screen);

// ---- The credits' frame -----------------------------------------------------

constexpr int32_t Options_kCreditsFirst = 862;
constexpr int32_t Options_kCreditsPicture = 1488;
constexpr int32_t Options_kCreditsEnding = 1498;
constexpr int32_t Options_kCreditsLast = 1500;
constexpr int32_t Options_kCreditsStart = 450;
constexpr int32_t Options_kCreditsLength = 16588;

// Where one frame at scroll position p puts the texts (by the text table's
// colours and alignments) and the picture.
struct CreditsFrame {
  struct Line {
    int16_t id;
    int16_t x, y;
  };
  int32_t count = 0;
  Line lines[64];
  int32_t hasPicture = 0, pictureY = 0;
  // The ending text reached the top: the scroll stops after this frame,
  // the ending's rows start at endY.
  int32_t ended = 0, endY = 0;
};
void Options_LayOutCredits(int32_t p, int32_t width, CreditsFrame* out);
// The credits' two layers into screen sets 0 (the picture) and 1 (the
// background), from the loaded bank.
void Options_BuildCreditsLayers();
// One frame drawn and presented at p; its layout through out when given.
void Options_DrawCreditsFrame(int32_t p, CreditsFrame* out = nullptr);
