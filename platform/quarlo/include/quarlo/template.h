#pragma once

#include <QString>

namespace quarlo {

// A text with placeholders:
//   {name}                          replaced by setVariable()
//   {if name} a {else name} b {end name}   kept or dropped by setCondition()
//   {ifnot name} ... {end name}     the negation
//   {loop name} ... {end name}      repeated by loop(); inside the body,
//                                   "{name.x}" becomes "{name0.x}", "{name1.x}" ...
class Template : public QString {
public:
  Template() = default;
  Template(const QString &source, const QString &sourceName);

  // Each returns the number of placeholders it replaced.
  int setVariable(const QString &name, const QString &value);
  int setCondition(const QString &name, bool value);
  int loop(const QString &name, int repetitions);

  QString getSourceName() const { return sourceName; }

private:
  QString sourceName;
};

} // namespace quarlo
