// The dialog templates as data: template and control ids, kinds, captions,
// initial states and sizes in dialog units (templates.def holds the list).
#pragma once

#include <span>

enum ControlKind { CK_GROUP, CK_BUTTON, CK_LIST, CK_EDIT, CK_TEXT, CK_PROGRESS, CK_NOTE };

enum ControlFlag : unsigned {
  DF_VISIBLE = 1u << 0,
  DF_DISABLED = 1u << 1,
  DF_TABSTOP = 1u << 2,
  DF_DEFAULT = 1u << 3,
  DF_SORT = 1u << 4,
  DF_EXTENDED = 1u << 5,
  DF_HSCROLL = 1u << 6,
  DF_VSCROLL = 1u << 7,
  DF_NOTIFY = 1u << 8,
  DF_PASSWORD = 1u << 9,
  DF_AUTOHSCROLL = 1u << 10,
  DF_BORDER = 1u << 11,
};

enum DialogKind { DK_MODAL, DK_MODELESS };

// A rectangle in dialog units or in pixels, by context.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct ControlTemplate {
  int id;  // -1 for static texts that no code addresses
  ControlKind kind;
  const char* caption;
  unsigned flags;
  Rect units;
};

struct DialogTemplate {
  int id;
  Rect units;
  const char* title;
  DialogKind kind;
  std::span<const ControlTemplate> controls;
};

// Template and control ids the dialogs' code uses.
enum DialogId : int {
  kFileListTemplate = 114,
  kPictureResource = 131,  // the bitmap painted beside the controls
  kPasswordTemplate = 130,
  kProgressTemplate = 132,
};
enum ControlId : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdHelp = 9,
  kIdNote = 1006,
  kIdLeftFrame = 1016,
  kIdOuterFrame = 1018,
  kIdViewLog = 1050,
  kIdBrowse = 1052,
  kIdRemove = 1053,
  kIdEncryptFiles = 1054,
  kIdRemoveAll = 1055,
  kIdFileList = 1056,
  kIdPassword = 1059,
  kIdConfirmation = 1060,
  kIdDestination = 1061,
  kIdBrowseDestination = 1062,
  kIdDestinationValue = 1069,
  kIdPasswordValue = 1070,
  kIdEncryptionBar = 1077,
  kIdCompressionBar = 1078,
  kIdFileName = 1079,
  kIdRightFrame = 61294,
};

// Help contexts.
enum HelpContext : int { kHelpFileList = 100, kHelpPassword = 310 };

// The template of that id; nullptr when there is none.
const DialogTemplate* FindTemplate(int id);
// The control of that id in a template; nullptr when there is none.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id);

// A dialog font's base units in pixels: its average character width and
// its height. A dialog unit is a quarter of the one across and an eighth of
// the other down.
struct BaseUnits {
  int x = 0, y = 0;
};
// The one conversion from dialog units to pixels, rounded to the nearest.
Rect DialogUnitsToPixels(const Rect& units, BaseUnits base);
// Base units of a font from the width of the 52 letters A-Z, a-z and the
// font's height (the measure every dialog layout uses).
BaseUnits BaseUnitsOfFont(int widthOfLetters, int height);
