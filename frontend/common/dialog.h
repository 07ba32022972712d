// Modal dialogs over the current page: a message box, a yes/no question,
// text entry, the player-name question asked before a connection, a
// please-wait box kept up during a connection attempt, and a list chooser
// that slides in from the right. Each saves the page, runs its own frame
// loop and puts the page back when it closes.
#pragma once

#include <cstdint>

// Ticks a message box stays up (350; doubled for the two-line message).
extern int32_t Dialog_gMessageTime;
void Dialog_ResetMessageTime();

// The box for the lines (the first is the title line): drawn into the
// front-end image; the row for buttons or the entry line. Width and the
// top-left corner through the pointers when given.
int32_t Dialog_DrawBox(const char* const* lines, int32_t count, int32_t* x0 = nullptr, int32_t* y0 = nullptr,
                       int32_t* width = nullptr);

void Dialog_MessageBox(int32_t text);
void Dialog_DrawMessage(int32_t text);
// 1 yes, 0 no.
int32_t Dialog_Confirm(int32_t count, const int32_t* texts);
int32_t Dialog_Confirm1(int32_t text);
// Modes: 1 names (the allowed set), 2 file names (no space, quote, or
// * . / : < > ? \ |). 1 when Enter was pressed on a non-empty text.
int32_t Dialog_EnterText(char* buffer, int32_t prompt, int32_t maximum, int32_t mode);
// 1 when the character is taken in the mode.
int32_t Dialog_Allowed(int32_t character, int32_t mode);
int32_t Dialog_EnterName(char* buffer, int32_t prompt, int32_t maximum);
// The same with a prompt made by the caller.
int32_t Dialog_EnterNameAs(char* buffer, const char* prompt, int32_t maximum);
int32_t Dialog_AskPlayerName();
// The language's yes key (upper case).
int32_t Dialog_YesKey(int32_t language);

struct DialogWaitBox;
DialogWaitBox* Dialog_OpenWaitBox(int32_t text1, int32_t text2);
void Dialog_CloseWaitBox(DialogWaitBox* box, int32_t failed);

// A null-ended list of strings; panel kind 0 or 1. The chosen index, -1.
int32_t Dialog_ChooseFromList(const char* const* list, int32_t panel);
