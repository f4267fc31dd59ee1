/*
 * Keeps the shown file name and bar positions so that repeated values skip the repaint.
 */
#include "builder/dialogs/progress_dialog.h"

ProgressDialog::ProgressDialog(WindowBackend& backend) : Dialog(backend, kProgressTemplate) {}

void ProgressDialog::OnInitDialog() {
  Dialog::OnInitDialog();
  // Both bars start at 0, matching the cached positions.
  window().SetProgress(kIdEncryptionBar, 0);
  window().SetProgress(kIdCompressionBar, 0);
}

void ProgressDialog::ShowFile(const std::string& name) {
  if (name == file_) return;
  file_ = name;
  window().SetText(kIdFileName, name);
  window().Repaint();
}

void ProgressDialog::ShowEncryption(int percent) { SetBar(kIdEncryptionBar, percent, encryption_); }

void ProgressDialog::ShowCompression(int percent) { SetBar(kIdCompressionBar, percent, compression_); }

void ProgressDialog::SetBar(int id, int position, int& shown) {
  // Clamped to 0..100 before comparing: 130 shows as 100, and a later 120 then does nothing.
  if (position > 100) position = 100;
  if (position < 0) position = 0;
  if (position == shown) return;
  shown = position;
  window().SetProgress(id, position);
  window().Repaint();
}
