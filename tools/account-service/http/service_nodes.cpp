// Routes for the node list, the recommendation, assignments and connection profiles.

#include "http/account_service.h"
#include "http/request_input.h"
#include "http/service_http.h"
#include "support/clock.h"

namespace quorvane::account_service {

namespace {

// A body without the field gives nullopt, which the store receives as no fingerprint; a given
// value goes through input::fingerprint before any route uses it.
std::optional<std::string> optionalFingerprint(const Json& body) {
    auto text = input::optionalText(body, "deviceFingerprint", {.maxLength = 128});
    if (!text) {
        return std::nullopt;
    }
    return input::fingerprint(*text, "deviceFingerprint");
}

}  // namespace

// Each handler captures this, so the service must outlive the server it is mounted on. Handlers
// run on the server's worker threads. They authenticate before reading parameters or the body, and
// they report refusals by throwing, which guarded turns into the JSON answer.
void AccountService::mountNodes(httplib::Server& server) {
    server.Get("/api/nodes", http::guarded([this](const auto& req, auto& res) {
                   authenticate(req);
                   bool refresh = false;
                   if (req.has_param("refresh")) {
                       const std::string value = req.get_param_value("refresh");
                       // Only the two exact words are accepted: refresh=1 is answered with 400
                       // rather than read as false. Leaving the parameter out means no refresh.
                       if (value != "true" && value != "false") {
                           throw ApiError(400, "参数 refresh 只能是 true 或 false。");
                       }
                       refresh = value == "true";
                   }
                   if (refresh) {
                       // Measured outside the store's lock: a slow probe must not hold up
                       // everyone else.
                       for (const Node& node : _store.nodes()) {
                           // Each result is saved before the next node is measured. If a probe
                           // throws, the nodes before it keep their new values and the request
                           // ends in an error answer.
                           const NodeMeasurement m = _prober->measure(node);
                           _store.saveMeasurement(node.id, m.healthStatus, m.latencyMs,
                                                  m.loadPercent, _store.now());
                       }
                   }
                   // Starts as an array so that a store without nodes answers [] and not null. The
                   // nodes are read again below, after the measurements were saved, so a refresh
                   // shows up in the same answer.
                   Json list = Json::array();
                   for (const Node& node : _store.nodes()) {
                       list.push_back(nodeJson(node));
                   }
                   http::sendJson(res, 200, list);
               }));

    server.Get("/api/nodes/recommended", http::guarded([this](const auto& req, auto& res) {
                   const User user = authenticate(req);
                   const auto node = _store.recommendedNode(user.id);
                   if (!node) {
                       // Nothing is usable right now; the client shows no recommendation.
                       res.status = 204;
                       return;
                   }
                   // Only the node is looked up here; no call to assignNode is made, so asking for
                   // a recommendation creates no assignment through this route.
                   Json answer;
                   answer["node"] = nodeJson(*node);
                   answer["assignmentToken"] = "";
                   http::sendJson(res, 200, answer);
               }));

    server.Post("/api/nodes/assign", http::guarded([this](const auto& req, auto& res) {
                    const User user = authenticate(req);
                    const Json body = input::objectBody(req);
                    // Node and region are both optional and are passed on as given. Choosing a
                    // node when one or both are missing is left to assignNode.
                    const auto nodeId = input::optionalText(body, "nodeId", {.maxLength = 64});
                    const auto region = input::optionalText(body, "regionCode", {.maxLength = 32});
                    const auto fingerprint = optionalFingerprint(body);
                    // A missing flag counts as false, so a forced reassignment has to be asked for
                    // explicitly.
                    const bool force = input::optionalFlag(body, "forceReassign").value_or(false);
                    const AssignmentResult result =
                        _store.assignNode(user, nodeId, region, fingerprint, force);
                    Json answer;
                    answer["node"] = nodeJson(result.node);
                    answer["assignmentToken"] = result.token;
                    answer["assignmentTokenExpiresAt"] = isoTime(result.assignment.expiresAt);
                    answer["assignedAt"] = isoTime(result.assignment.assignedAt);
                    answer["lastUsedAt"] = nullptr;
                    // True unless the client got exactly the node it named. Asking for hk-01 and
                    // getting hk-01 gives false, getting hk-02 gives true, and a request that
                    // names no node gives true as well.
                    answer["reassigned"] = !nodeId || result.node.id != *nodeId;
                    http::sendJson(res, 200, answer);
                }));

    server.Post("/api/nodes/connect-profile", http::guarded([this](const auto& req, auto& res) {
                    const User user = authenticate(req);
                    const Json body = input::objectBody(req);
                    const auto token = input::optionalText(body, "assignmentToken",
                                                           {.maxLength = 512, .allowEmpty = true});
                    // A missing token and an empty one get the same message, which tells the user
                    // to choose a node again. The test for a missing token must come first, since
                    // the second half dereferences it.
                    if (!token || token->empty()) {
                        throw ApiError(400, "缺少节点分配凭证，请重新选择节点。");
                    }
                    const auto fingerprint = optionalFingerprint(body);
                    // The request names no node. The store finds it from the token, and the
                    // configuration is built from the node and user in the grant rather than from
                    // the authenticated user above.
                    const ProfileGrant grant = _store.connectProfile(user, *token, fingerprint);
                    Json answer;
                    answer["node"] = nodeJson(grant.node);
                    answer["connectionConfig"] = connectionConfigJson(grant.node, grant.user);
                    answer["issuedAt"] = isoTime(grant.issuedAt);
                    http::sendJson(res, 200, answer);
                }));
}

}  // namespace quorvane::account_service
