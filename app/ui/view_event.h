// ViewEvent: the input record that the window procedure fills from a window message and hands to a view.
#pragma once

#include <cstdint>

// Event types (ViewEvent::type).
constexpr std::int32_t kVxTolvaView_MouseUp = 0;    // value: 1 left, 2 right
constexpr std::int32_t kVxTolvaView_MouseDown = 1;  // value: 1 left, 2 right
constexpr std::int32_t kVxTolvaView_MouseMove = 2;  // value: 1
constexpr std::int32_t kVxTolvaView_MouseWheel = 3; // value: whole notches, signed (positive away from the user)
constexpr std::int32_t kVxTolvaView_KeyUp = 4;      // value: the virtual-key code
constexpr std::int32_t kVxTolvaView_KeyDown = 5;    // value: the virtual-key code
constexpr std::int32_t kVxTolvaView_Char = 6;       // value: character in bits 0-7, scan code in bits 8-15
constexpr std::int32_t kVxTolvaView_Scroll = 7;     // value: the scroll code; secondValue: thumb position
constexpr std::int32_t kVxTolvaView_DrawItem = 8;   // value: the DRAWITEMSTRUCT pointer
constexpr std::int32_t kVxTolvaView_DropDown = 9;   // value: the NMBCDROPDOWN pointer

// Modifier bits (ViewEvent::modifiers).
constexpr std::int32_t kVxTolvaView_ShiftKey = 1;
constexpr std::int32_t kVxTolvaView_ControlKey = 2;
constexpr std::int32_t kVxTolvaView_AltKey = 4;

// Results of the event operations.
constexpr std::int32_t kVxTolvaView_Taken = 0;         // the view took the event
constexpr std::int32_t kVxTolvaView_Refused = 1;       // a notification the view cannot handle (or a null event)
constexpr std::int32_t kVxTolvaView_NothingDrawn = 13; // an owner-drawn control with nothing to draw
constexpr std::int32_t kVxTolvaView_NotTaken = 14;     // the mouse event was not taken

// Read during the call only; the view keeps nothing of it.
struct ViewEvent {
    std::int32_t type;
    std::int32_t modifiers;
    std::int64_t value;
    std::int64_t secondValue; // the scroll box position for SB_THUMBPOSITION and SB_THUMBTRACK, else 0
    float x;                  // mouse position in client coordinates (mouse types only)
    float y;
};
