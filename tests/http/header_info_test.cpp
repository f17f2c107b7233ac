#include "net/http/header_info.h"

#include <gtest/gtest.h>

#include <cmath>

#include "net/socket/exceptions.h"

namespace quillon {
namespace {

TEST(HeaderInfoTest, DefaultRequestBuildsFourLines) {
  TIdRequestHeaderInfo request;
  request.Host = "example.test";
  request.BuildHeaderLines();
  EXPECT_EQ(request.HeaderLines.Lines,
            (std::vector<std::string>{"Content-Type: text/html", "Host: example.test",
                                      "Accept: text/html, */*",
                                      "User-Agent: Mozilla/3.0 (compatible; Quillon)"}));
}

TEST(HeaderInfoTest, RequestLinesInOrderAndCustomOverrides) {
  TIdRequestHeaderInfo request;
  request.Connection = "keep-alive";
  request.SetContentLength(12);
  request.CacheControl = "no-cache";
  request.Pragma = "no-cache";
  request.Host = "h";
  request.Referer = "r";
  request.CustomHeaders.Add("X-Custom: 1");
  request.CustomHeaders.Add("Referer: custom");
  request.BuildHeaderLines();
  EXPECT_EQ(
      request.HeaderLines.Lines,
      (std::vector<std::string>{"Connection: keep-alive", "Content-Type: text/html",
                                "Content-Length: 12", "Cache-control: no-cache", "Pragma: no-cache",
                                "X-Custom: 1", "Referer: r", "Host: h", "Accept: text/html, */*",
                                "User-Agent: Mozilla/3.0 (compatible; Quillon)"}));
}

TEST(HeaderInfoTest, RangeLines) {
  const struct {
    int64_t start, end;
    const char* line;
  } cases[] = {{0, 499, "bytes=0-499"}, {500, 0, "bytes=500-"}, {0, 0, ""}};
  for (const auto& c : cases) {
    TIdRequestHeaderInfo request;
    request.ContentRangeStart = c.start;
    request.ContentRangeEnd = c.end;
    request.BuildHeaderLines();
    EXPECT_EQ(request.HeaderLines.ValueOf("Range"), c.line);
  }
}

TEST(HeaderInfoTest, BasicAuthorizationOnlyWhenAsked) {
  TIdRequestHeaderInfo request;
  request.Username = "Aladdin";
  request.Password = "open sesame";
  request.BuildHeaderLines();
  EXPECT_EQ(request.HeaderLines.IndexOfHeader("Authorization"), -1);
  request.BasicAuthentication = true;
  request.BuildHeaderLines();
  EXPECT_EQ(request.HeaderLines.ValueOf("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  ASSERT_NE(request.Authenticator, nullptr);
  EXPECT_EQ(request.Authenticator->Username(), "Aladdin");
}

TEST(HeaderInfoTest, DatesAreWrittenAsInternetDates) {
  TIdRequestHeaderInfo request;
  request.LastModified = EncodeDateTime(1994, 11, 6, 8, 49, 37, 0);
  request.BuildHeaderLines();
  const std::string value = request.HeaderLines.ValueOf("If-Modified-Since");
  EXPECT_EQ(value.rfind("Sun, 6 Nov 1994 08:49:37 ", 0), 0u) << value;
  EXPECT_NEAR(InternetDateToLocal(value), request.LastModified, 1.0 / 86400);
}

TEST(HeaderInfoTest, ResponseFields) {
  TIdResponseHeaderInfo response;
  response.HeaderLines.SetText(
      "Location: /next\r\nServer: test\r\nContent-Range: bytes 10-20/100\r\n"
      "WWW-Authenticate: Basic realm=\"a\"\r\nWWW-Authenticate: Digest x\r\n"
      "Connection: close\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
      "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nPragma: no-cache\r\n");
  response.ReadHeaderFields();
  EXPECT_EQ(response.Location, "/next");
  EXPECT_EQ(response.Server, "test");
  EXPECT_EQ(response.ContentRangeStart, 10);
  EXPECT_EQ(response.ContentRangeEnd, 20);
  EXPECT_EQ(response.WWWAuthenticate.Lines,
            (std::vector<std::string>{"Basic realm=\"a\"", "Digest x"}));
  EXPECT_EQ(response.Connection, "close");
  EXPECT_EQ(response.ContentType, "text/plain");
  EXPECT_EQ(response.ContentLength(), 0);
  EXPECT_TRUE(response.ContentLengthGiven);
  EXPECT_NEAR(response.Date, EncodeDateTime(1994, 11, 6, 8, 49, 37, 0) + LocalZoneOffset(),
              1.0 / 86400);
  EXPECT_EQ(response.Pragma, "no-cache");
  EXPECT_EQ(response.Expires, 0);
}

TEST(HeaderInfoTest, ContentLengthValues) {
  const struct {
    const char* header;
    int64_t length;
    bool given;
  } cases[] = {{"Content-Length: 0", 0, true},
               {"Content-Length:  5 ", 5, true},
               {"Content-Length: abc", -1, false},
               {"X: y", -1, false},
               {"Content-Length: 99999999999999999999999", -1, false},
               {"Content-Length: 4294967296", 4294967296LL, true}};
  for (const auto& c : cases) {
    TIdResponseHeaderInfo response;
    response.HeaderLines.Add(c.header);
    response.ReadHeaderFields();
    EXPECT_EQ(response.ContentLength(), c.length) << c.header;
    EXPECT_EQ(response.ContentLengthGiven, c.given) << c.header;
  }
}

TEST(HeaderInfoTest, BadContentRangeRaisesConversionError) {
  TIdResponseHeaderInfo response;
  response.HeaderLines.Add("Content-Range: bytes */1234");
  try {
    response.ReadHeaderFields();
    FAIL();
  } catch (const EIdConvertError& e) {
    EXPECT_STREQ(e.what(), "'*/1234' n'est pas une valeur entière correcte.");
  }
}

TEST(HeaderInfoTest, ExpiresAsSeconds) {
  const struct {
    const char* value;
    double days;  // from now
  } cases[] = {
      {"60", 60.0 / 86400}, {"86400", 1.0}, {"200000", 200000.0 / 86400}, {"-3600", -1.0 / 24}};
  for (const auto& c : cases) {
    TIdResponseHeaderInfo response;
    response.HeaderLines.Add(std::string("Expires: ") + c.value);
    const TDateTime before = NowLocal();
    response.ReadHeaderFields();
    EXPECT_NEAR(response.Expires - before, c.days, 2.0 / 86400) << c.value;
  }
  TIdResponseHeaderInfo minusOne;
  minusOne.HeaderLines.Add("Expires: -1");
  minusOne.ReadHeaderFields();
  EXPECT_EQ(minusOne.Expires, 0);
}

TEST(HeaderInfoTest, ResetAndAssign) {
  TIdRequestHeaderInfo a;
  a.Accept = "x";
  a.Username = "u";
  a.Host = "h";
  a.ContentType = "c";
  TIdRequestHeaderInfo b;
  b.Assign(a);
  EXPECT_EQ(b.Accept, "x");
  EXPECT_EQ(b.Username, "u");
  EXPECT_EQ(b.Host, "");
  EXPECT_EQ(b.ContentType, "text/html");
  TIdResponseHeaderInfo r;
  r.ContentType = "image/png";
  b.Assign(r);
  EXPECT_EQ(b.ContentType, "image/png");
  a.SetContentLength(3);
  a.ResetFields();
  EXPECT_EQ(a.Accept, "text/html, */*");
  EXPECT_EQ(a.ContentLength(), -1);
  EXPECT_TRUE(a.ContentLengthGiven);
}

TEST(HeaderInfoTest, ProxyAuthorizationAndAuthenticatorDiscard) {
  TIdProxyConnectionInfo proxy;
  proxy.SetProxyServer("Proxy.Test");
  proxy.SetProxyPort(3128);
  proxy.ProxyUsername = "a";
  proxy.ProxyPassword = "b";
  TIdHeaderList lines;
  proxy.SetHeaders(lines);
  EXPECT_EQ(lines.Count(), 0u);
  proxy.BasicAuthentication = true;
  proxy.SetHeaders(lines);
  EXPECT_EQ(lines.ValueOf("Proxy-Authorization"), "Basic YTpi");
  proxy.SetProxyServer("PROXY.test");
  EXPECT_NE(proxy.Authenticator, nullptr);
  proxy.SetProxyPort(8080);
  EXPECT_EQ(proxy.Authenticator, nullptr);
}

TEST(AuthenticationTest, Base64AndBasic) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeBase64(in), out);
  TIdBasicAuthentication auth;
  auth.SetUsername("user");
  auth.SetPassword(" p=w ");
  EXPECT_EQ(auth.Password(), " p=w ");
  EXPECT_EQ(auth.Authentication(), "Basic " + EncodeBase64("user: p=w "));
  EXPECT_EQ(auth.CurrentStep, 1);
  auth.Reset();
  EXPECT_EQ(auth.CurrentStep, 0);
  EXPECT_EQ(auth.Username(), "user");
}

}  // namespace
}  // namespace quillon
