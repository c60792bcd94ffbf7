#include "PropertyList.h"

#include <QFile>
#include <QSaveFile>
#include <QVariantList>

#include <plist/plist.h>

#include "RegularFile.h"

#include <cstdlib>
#include <memory>

namespace vuri::sys::plist {
namespace {

struct NodeDeleter {
  void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using NodePtr = std::unique_ptr<void, NodeDeleter>;

plist_t toNode(const QVariant &value);

plist_t dictNode(const QVariantMap &map) {
  plist_t dict = plist_new_dict();
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    plist_dict_set_item(dict, it.key().toUtf8().constData(), toNode(it.value()));
  return dict;
}

plist_t toNode(const QVariant &value) {
  switch (value.userType()) {
  case QMetaType::Bool:
    return plist_new_bool(value.toBool() ? 1 : 0);
  case QMetaType::Int:
  case QMetaType::LongLong:
  case QMetaType::UInt:
  case QMetaType::ULongLong:
    // Negative numbers travel in two's complement, as the format stores them.
    return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
  case QMetaType::Double:
  case QMetaType::Float:
    return plist_new_real(value.toDouble());
  case QMetaType::QByteArray: {
    const QByteArray bytes = value.toByteArray();
    return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
  }
  case QMetaType::QVariantMap:
    return dictNode(value.toMap());
  case QMetaType::QVariantList:
  case QMetaType::QStringList: {
    plist_t array = plist_new_array();
    for (const QVariant &item : value.toList())
      plist_array_append_item(array, toNode(item));
    return array;
  }
  default:
    return plist_new_string(value.toString().toUtf8().constData());
  }
}

QVariant fromNode(plist_t node) {
  switch (plist_get_node_type(node)) {
  case PLIST_BOOLEAN: {
    uint8_t v = 0;
    plist_get_bool_val(node, &v);
    return bool(v);
  }
  case PLIST_UINT: {
    uint64_t v = 0;
    plist_get_uint_val(node, &v);
    return qlonglong(v);
  }
  case PLIST_REAL: {
    double v = 0;
    plist_get_real_val(node, &v);
    return v;
  }
  case PLIST_STRING: {
    char *text = nullptr;
    plist_get_string_val(node, &text);
    const QString result = QString::fromUtf8(text);
    free(text);
    return result;
  }
  case PLIST_DATA: {
    char *bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    const QByteArray result(bytes, int(length));
    free(bytes);
    return result;
  }
  case PLIST_ARRAY: {
    QVariantList list;
    const uint32_t size = plist_array_get_size(node);
    for (uint32_t i = 0; i < size; ++i)
      list.append(fromNode(plist_array_get_item(node, i)));
    return list;
  }
  case PLIST_DICT: {
    QVariantMap map;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
      char *key = nullptr;
      plist_t item = nullptr;
      plist_dict_next_item(node, iter, &key, &item);
      if (!item) {
        free(key);
        break;
      }
      map.insert(QString::fromUtf8(key), fromNode(item));
      free(key);
    }
    free(iter);
    return map;
  }
  default:
    return {};
  }
}

} // namespace

QVariantMap fromData(const QByteArray &data, bool *ok) {
  if (ok)
    *ok = false;
  if (data.isEmpty())
    return {};
  plist_t raw = nullptr;
  plist_from_memory(data.constData(), uint32_t(data.size()), &raw);
  const NodePtr root(raw);
  if (!raw || plist_get_node_type(raw) != PLIST_DICT)
    return {};
  if (ok)
    *ok = true;
  return fromNode(raw).toMap();
}

QByteArray toXml(const QVariantMap &dict) {
  const NodePtr root(dictNode(dict));
  char *xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
  const QByteArray result(xml, int(length));
  plist_to_xml_free(xml);
  return result;
}

QVariantMap load(const QString &path, bool *ok) {
  QFile file(path);
  if (!openRegularFile(file, QIODevice::ReadOnly)) {
    if (ok)
      *ok = false;
    return {};
  }
  return fromData(file.readAll(), ok);
}

bool save(const QString &path, const QVariantMap &dict) {
  // Something other than a file in its place is not the program's to replace.
  if (!isRegularOrAbsent(path))
    return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write(toXml(dict));
  return file.commit();
}

} // namespace vuri::sys::plist
