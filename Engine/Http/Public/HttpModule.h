// The "HTTP" engine module: makes requests and holds the module-wide settings.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpRequest.h"
#include "Modules/ModuleManager.h"

#include <memory>

class FHttpExec;
class FHttpManager;
class FOutputDevice;
class UWorld;

class HTTP_API FHttpModule : public IModuleInterface
{
public:
	// Loads the module on first use.
	static FHttpModule& Get();
	static bool IsAvailable();

	FHttpModule();
	~FHttpModule() override;

	virtual void StartupModule() override;
	virtual void ShutdownModule() override;

	// A new request, not started. May be called on any thread.
	TSharedRef<IHttpRequest> CreateRequest();

	FHttpManager& GetHttpManager();

	// Defaults for requests that set no timeout of their own; seconds, 0 means no limit.
	// Applied when a request starts.
	float GetHttpConnectionTimeout() const { return HttpConnectionTimeout; }
	void SetHttpConnectionTimeout(float Seconds) { HttpConnectionTimeout = Seconds; }
	float GetHttpTotalTimeout() const { return HttpTotalTimeout; }
	void SetHttpTotalTimeout(float Seconds) { HttpTotalTimeout = Seconds; }

	// PEM file of the certificate authorities that HTTPS servers are checked against, in place
	// of the system's; empty uses the system's. Read from the engine ini:
	//     [HTTP]
	//     HttpCaFile=/path/to/authorities.pem
	// at start-up and by ReadConfig. Applied when a request starts.
	const FString& GetHttpCaFile() const { return HttpCaFile; }
	void SetHttpCaFile(const FString& Path) { HttpCaFile = Path; }
	// Reads the module's ini settings again (an absent key leaves its value).
	void ReadConfig();

	// The most bytes that a request's URL and header lines may take together: libcurl builds a
	// request's head in a buffer of one mebibyte, with lines of its own beside ours. A request
	// that takes more is refused when it starts.
	static constexpr int64 MaxRequestHeadBytes = 1000 * 1000;
	// The bytes Request's URL and headers take as they are sent, within the few that the
	// transport adds itself.
	static int64 GetRequestHeadBytes(const IHttpRequest& Request);

	int32 GetHttpMaxConnectionsPerServer() const { return HttpMaxConnectionsPerServer; }
	void SetHttpMaxConnectionsPerServer(int32 MaxConnections);

	// Console commands after the word "HTTP": "DUMPREQ" lists the requests in flight,
	// "TEST [count] [url]" sends count GET requests and logs their results. True when the
	// command was understood.
	bool HandleHTTPCommand(const TCHAR* Cmd, FOutputDevice& Ar);
	// The console entry: a command line that starts with the word "HTTP".
	bool Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar);

private:
	float HttpConnectionTimeout = 30.0f;
	float HttpTotalTimeout = 300.0f;
	int32 HttpMaxConnectionsPerServer = 16;
	FString HttpCaFile;

	std::unique_ptr<FHttpManager> HttpManager;
	std::unique_ptr<FHttpExec> ConsoleExec;
	FDelegateHandle TickerHandle;
};
