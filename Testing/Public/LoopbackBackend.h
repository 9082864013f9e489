// A scripted HTTP/1.1 server on 127.0.0.1 for tests: replies per method and path, a default
// reply for everything unscripted, dropped connections, delays, and an ordered log of every
// request as it arrived on the wire.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoreMinimal.h"

namespace httplib
{
class Server;
struct Request;
struct Response;
}

// One scripted answer.
struct FLoopbackReply
{
	int Status = 200;
	std::string ContentType = "application/json";
	std::string Body;
	// Sent in this order after the content type; a "Content-Type" here replaces ContentType.
	std::vector<std::pair<std::string, std::string>> Headers;
	// Wall-clock wait on the server before answering; a stopping server cuts it short.
	std::chrono::milliseconds Delay{0};
	// Close the connection without sending a single byte of response.
	bool bDropConnection = false;
	// Keep the request waiting on the server until ReleaseHeld lets it go (or the backend
	// stops), then answer as scripted; tests order completions this way.
	bool bHold = false;

	static FLoopbackReply Json(int Status, std::string Body);
	static FLoopbackReply Text(int Status, std::string Body, std::string ContentType = "text/plain");
	static FLoopbackReply Empty(int Status);
	static FLoopbackReply Drop();

	FLoopbackReply& WithHeader(std::string Name, std::string Value);
	FLoopbackReply& WithDelay(std::chrono::milliseconds InDelay);
	FLoopbackReply& Held();
};

// One request as the server received it.
struct FLoopbackRequest
{
	std::string Method;
	// Raw request target as sent: path plus "?query" when there is one (not decoded).
	std::string Target;
	// Raw path without the query, and the raw query without the "?".
	std::string Path;
	std::string Query;
	// Header names keep their case; order is by name, not by arrival.
	std::vector<std::pair<std::string, std::string>> Headers;
	std::string Body;
	// Client side port of the connection: equal ports mean a reused connection.
	int RemotePort = 0;

	// Case-insensitive look-up; empty when absent.
	std::string GetHeader(const std::string& Name) const;
	bool HasHeader(const std::string& Name) const;
	FString GetBodyAsString() const;
};

using FLoopbackHandler = std::function<FLoopbackReply(const FLoopbackRequest&)>;

struct FLoopbackBackendOptions
{
	// Requests served per connection; 1 closes every connection after its reply, so the server
	// stops at once. Raise it to test connection reuse.
	size_t KeepAliveMaxCount = 1;
	size_t ThreadCount = 64;
	// PEM files of a server certificate and its key (see TestCertificates.h): when both are
	// set the server speaks HTTPS only.
	std::string TlsCertFile;
	std::string TlsKeyFile;
};

class FLoopbackBackend
{
public:
	// Matches any method.
	static constexpr const char* AnyMethod = "*";

	explicit FLoopbackBackend(FLoopbackBackendOptions Options = {});
	~FLoopbackBackend();

	FLoopbackBackend(const FLoopbackBackend&) = delete;
	FLoopbackBackend& operator=(const FLoopbackBackend&) = delete;

	int GetPort() const { return Port; }
	// "http://127.0.0.1:<port>" ("https://" for a TLS server), no trailing slash.
	FString GetBaseUrl() const;
	// The base URL followed by Path (which should start with "/").
	FString Url(const FString& Path) const;
	std::string GetBaseUrlUtf8() const;

	// Scripts match the raw path (no query). The first route that has an answer wins, exact
	// paths before prefixes, older routes first. Queued replies are used once each, in order;
	// a route's fixed reply or handler answers every time after its queue ran dry.
	void QueueReply(const std::string& Method, const std::string& Path, FLoopbackReply Reply);
	void QueuePrefixReply(const std::string& Method, const std::string& PathPrefix, FLoopbackReply Reply);
	void SetReply(const std::string& Method, const std::string& Path, FLoopbackReply Reply);
	void SetPrefixReply(const std::string& Method, const std::string& PathPrefix, FLoopbackReply Reply);
	void SetHandler(const std::string& Method, const std::string& Path, FLoopbackHandler Handler);
	void SetPrefixHandler(const std::string& Method, const std::string& PathPrefix, FLoopbackHandler Handler);
	// Answer for requests that no route takes; 404 with a JSON error body unless set.
	void SetDefaultReply(FLoopbackReply Reply);
	// Drops every route and restores the default reply; the request log stays.
	void ClearScripts();

	// The request log, oldest first.
	std::vector<FLoopbackRequest> GetRequests() const;
	size_t GetRequestCount() const;
	size_t CountRequests(const std::string& Method, const std::string& Path) const;
	void ClearRequests();
	// Waits (bounded, real time) until the log holds at least Count requests.
	bool WaitForRequestCount(size_t Count, std::chrono::milliseconds Timeout = std::chrono::seconds(60)) const;

	// Requests whose reply is held (FLoopbackReply::Held) and not yet released, oldest first,
	// as their raw paths.
	std::vector<std::string> GetHeldPaths() const;
	// Waits (bounded, real time) until at least Count requests are held.
	bool WaitForHeldCount(size_t Count, std::chrono::milliseconds Timeout = std::chrono::seconds(60)) const;
	// Lets the oldest held request (with that raw path, when one is given) be answered; false
	// when none is held.
	bool ReleaseHeld(const std::string& Path = std::string());
	// Lets every held request be answered.
	void ReleaseAllHeld();

private:
	struct FRoute;

	void Handle(const httplib::Request& Req, httplib::Response& Res);
	FLoopbackHandler ChooseReply(const FLoopbackRequest& Request);
	FRoute& FindOrAddRoute(const std::string& Method, const std::string& Path, bool bPrefix);
	void DropConnection(const httplib::Request& Req);

	std::unique_ptr<httplib::Server> Server;
	std::thread ListenThread;
	int Port = 0;
	bool bTls = false;

	mutable std::mutex Mutex;
	mutable std::condition_variable Changed;
	bool bStopping = false;
	std::vector<std::unique_ptr<FRoute>> Routes;
	FLoopbackReply DefaultReply;
	std::vector<FLoopbackRequest> Requests;
	struct FHeld
	{
		uint64_t Ticket;
		std::string Path;
	};
	std::vector<FHeld> Held;
	uint64_t NextTicket = 1;
};

// The backend's error body: {"errorCode":...,"errorMessage":...,"numericErrorCode":...}.
std::string MakeErrorBody(const std::string& ErrorCode, const std::string& ErrorMessage, int NumericErrorCode);
