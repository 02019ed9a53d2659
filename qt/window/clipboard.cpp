#include "qt/window/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace thudly {

void CopyStreamToClipboard(std::span<const char* const> format,
                           std::span<const std::uint8_t> stream) {
  // One copy of the bytes, shared by every name.
  const QByteArray bytes(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()));
  auto* data = new QMimeData;
  for (const char* name : format) data->setData(name, bytes);
  QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns it now
}

}  // namespace thudly
