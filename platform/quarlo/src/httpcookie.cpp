#include <quarlo/httpcookie.h>

namespace quarlo {

HttpCookie::HttpCookie(const QByteArray &name, const QByteArray &value, int maxAge,
                       const QByteArray &path, const QByteArray &comment, const QByteArray &domain,
                       bool secure, bool httpOnly, const QByteArray &sameSite)
    : name(name), value(value), path(path), comment(comment), domain(domain), sameSite(sameSite),
      maxAge(maxAge), secure(secure), httpOnly(httpOnly) {}

QByteArray HttpCookie::toByteArray() const {
  QByteArray text = name + '=' + value;
  if (!comment.isEmpty())
    text += "; Comment=" + comment;
  if (!domain.isEmpty())
    text += "; Domain=" + domain;
  if (maxAge >= 0)
    text += "; Max-Age=" + QByteArray::number(maxAge);
  if (!path.isEmpty())
    text += "; Path=" + path;
  if (secure)
    text += "; Secure";
  if (httpOnly)
    text += "; HttpOnly";
  if (!sameSite.isEmpty())
    text += "; SameSite=" + sameSite;
  return text;
}

} // namespace quarlo
