/*
 * Includes templates.def twice with different macro meanings: the first pass emits one control
 * array per dialog, the second a table of dialogs pointing at those arrays, searched linearly by
 * id.
 */
#include "builder/dialogs/templates.h"

namespace {

#define DIALOG_BEGIN(id, x, y, w, h, title, kind) const ControlTemplate controls_##id[] = {
#define ITEM(id, kind, caption, flags, x, y, w, h) {id, kind, caption, flags, {x, y, w, h}},
#define DIALOG_END };
#include "builder/dialogs/templates.def"
#undef DIALOG_BEGIN
#undef ITEM
#undef DIALOG_END

#define DIALOG_BEGIN(id, x, y, w, h, title, kind) {id, {x, y, w, h}, title, kind, controls_##id},
#define ITEM(id, kind, caption, flags, x, y, w, h)
#define DIALOG_END
const DialogTemplate kTemplates[] = {
#include "builder/dialogs/templates.def"
};
#undef DIALOG_BEGIN
#undef ITEM
#undef DIALOG_END

}  // namespace

const DialogTemplate* FindTemplate(int id) {
  for (const DialogTemplate& t : kTemplates)
    if (t.id == id) return &t;
  return nullptr;
}

const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
  for (const ControlTemplate& c : dialog.controls)
    if (c.id == id) return &c;
  return nullptr;
}

namespace {
int Scale(int value, int numerator, int denominator) {
  long long v = (long long)value * numerator;
  // Rounds half away from zero: 7 units at base 6 over 4 is 42/4, giving 11, and -7 gives -11.
  return (int)((v + (v >= 0 ? denominator / 2 : -denominator / 2)) / denominator);
}
}  // namespace

Rect DialogUnitsToPixels(const Rect& units, BaseUnits base) {
  return {Scale(units.x, base.x, 4), Scale(units.y, base.y, 8), Scale(units.w, base.x, 4),
          Scale(units.h, base.y, 8)};
}

// The width is divided by 52 with rounding: 338 gives 338/26 = 13, then (13+1)/2 = 7.
BaseUnits BaseUnitsOfFont(int widthOfLetters, int height) { return {(widthOfLetters / 26 + 1) / 2, height}; }
