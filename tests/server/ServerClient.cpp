#include "ServerClient.h"

namespace servertest {

Reply Send(int port, const Call& call) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(call.readTimeout);
  std::map<std::string, std::optional<std::string>> headers = {
      {"Content-Type", "application/x-www-form-urlencoded"},
      {"QK-COOKIE", "cookie"},
      {"APPID", "testapp"}};
  for (const auto& [name, value] : call.headers) headers[name] = value;

  httplib::Request req;
  req.method = call.method;
  req.path = "/DORevEdo/" + call.module + "/" + call.command + ".qksvr";
  if (!call.query.empty()) req.path += "?" + call.query;
  for (const auto& [name, value] : headers) {
    if (value) req.headers.emplace(name, *value);
  }
  for (const auto& [name, value] : call.extraHeaders) req.headers.emplace(name, value);
  if (call.method == "POST") {
    req.body = call.rawBody ? *call.rawBody : qkframes::BuildRequestBody(call.params, call.body);
  }
  Reply reply;
  req.response_handler = [&](const httplib::Response& res) {
    reply.status = res.status;
    if (res.has_header("QK_Error")) reply.qkError = res.get_header_value("QK_Error");
    if (call.onHeaders) call.onHeaders();
    return true;
  };
  req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
    reply.body.append(data, n);
    reply.pieces.push_back(n);
    return true;
  };
  httplib::Response res;
  client.send(req, res, reply.error);
  return reply;
}

}  // namespace servertest
