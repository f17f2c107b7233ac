// URL splitting: "protocol://user:password@host:port/path/document?params#bookmark".
#include "net/http/uri.h"

#include <algorithm>

#include "net/socket/text_helpers.h"

namespace quillon {

namespace {

// Query start (1-based, 0 = none) and directory end within `w`: the query
// begins at the first "?" or, lacking one, at the first "="; the directory
// ends at the last "/" before it.
void FindQueryAndDirectory(const std::string& w, size_t& q, size_t& s) {
  q = Pos("?", w);
  if (q == 0) q = Pos("=", w);
  s = q > 0 ? LastPosNoCase("/", w, static_cast<long>(q)) : LastPosNoCase("/", w, -1);
}

// Document and params from `w` given q and s (see above).
void SplitDocument(const std::string& w, size_t q, size_t s, std::string& document,
                   std::string& params) {
  if (q == 0) {
    document = w;
  } else {
    document = w.substr(0, q - 1);
    params = w.substr(q - 1);
  }
  document.erase(0, std::min(s, document.size()));
}

// Where "://" ends a scheme (RFC 3986 section 3.1: a letter, then letters,
// digits, "+", "-" or "."): its 1-based position, or 0 when the text does not
// begin with one. A "://" further on, in a query for instance, belongs to a
// relative reference.
size_t SchemeEnd(const std::string& w) {
  const size_t t = Pos("://", w);
  if (t <= 1) return 0;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(w[0])) return 0;
  for (size_t i = 1; i + 1 < t; ++i) {
    const char c = w[i];
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
  }
  return t;
}

// Host and port of an authority. An IPv6 literal is written in brackets
// (RFC 3986 section 3.2.2) and keeps them; the port follows the "]".
void SplitHostAndPort(std::string authority, std::string& host, std::string& port) {
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close != std::string::npos) {
      host = authority.substr(0, close + 1);
      std::string rest = authority.substr(close + 1);
      if (!rest.empty() && rest.front() == ':') rest.erase(0, 1);
      port = rest;
      return;
    }
  }
  host = SplitOff(authority, ":");
  port = authority;
}

}  // namespace

std::string UnbracketedHost(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

TIdURI::TIdURI(const std::string& uri) {
  if (!uri.empty()) ParseUri(uri);
}

void TIdURI::ParseUri(const std::string& uri) {
  URI = uri;
  std::replace(URI.begin(), URI.end(), '\\', '/');
  std::string w = URI;
  Protocol.clear();
  Username.clear();
  Password.clear();
  Host.clear();
  Port.clear();
  Path.clear();
  Document.clear();
  Params.clear();
  Bookmark.clear();

  size_t q = 0;
  size_t s = 0;
  const size_t t = SchemeEnd(w);
  if (t > 0) {
    Protocol = w.substr(0, t - 1);
    w.erase(0, t - 1 + 3);
    std::string authority = SplitOff(w, "/");
    std::string userinfo;
    const size_t a = Pos("@", authority);
    if (a > 0) {
      userinfo = authority.substr(0, a - 1);
      authority.erase(0, a);
    }
    Username = SplitOff(userinfo, ":");
    Password = userinfo;
    if (Username.empty()) Password.clear();
    SplitHostAndPort(authority, Host, Port);

    FindQueryAndDirectory(w, q, s);
    Path = "/" + w.substr(0, s);
    SplitDocument(w, q, s, Document, Params);
    Bookmark = Document;
    Document = SplitOff(Bookmark, "#");
  } else {
    FindQueryAndDirectory(w, q, s);
    Path = w.substr(0, s);
    SplitDocument(w, q, s, Document, Params);
  }
  // A "#" after the query moves into the bookmark.
  if (Bookmark.empty()) {
    Bookmark = Params;
    Params = SplitOff(Bookmark, "#");
  }
}

std::string TIdURI::ComposeUri(bool withUserInfo, bool withBookmark) const {
  if (Protocol.empty()) throw EIdURIException("Le champ protocole est vide");
  std::string text = Protocol + "://";
  if (withUserInfo && !Username.empty()) {
    text += Username;
    if (!Password.empty()) text += ":" + Password;
    text += "@";
  }
  if (Host.empty()) throw EIdURIException("Le champ hôte est vide");
  text += Host;
  if (!Port.empty()) text += ":" + Port;
  text += Path + Document + Params;
  if (withBookmark && !Bookmark.empty()) text += "#" + Bookmark;
  return text;
}

std::string TIdURI::PlainUri() {
  URI = ComposeUri(true, true);
  return ComposeUri(false, false);
}

}  // namespace quillon
