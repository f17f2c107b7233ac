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

}  // namespace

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
  const size_t t = Pos("://", w);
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
    Host = SplitOff(authority, ":");
    Port = authority;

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
