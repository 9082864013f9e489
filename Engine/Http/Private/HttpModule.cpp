#include "HttpModule.h"

#include <atomic>

#include <curl/curl.h>

#include "CurlHttp.h"
#include "HttpLog.h"
#include "HttpManager.h"

DEFINE_LOG_CATEGORY(LogHttp);

FString HttpLog::UrlOrigin(const FString& Url)
{
	int32 SchemeEnd = Url.Find(TEXT("://"), ESearchCase::CaseSensitive);
	const int32 HostStart = SchemeEnd == INDEX_NONE ? 0 : SchemeEnd + 3;
	int32 HostEnd = Url.Len();
	for (int32 Index = HostStart; Index < Url.Len(); ++Index)
	{
		if (Url[Index] == TEXT('/') || Url[Index] == TEXT('?') || Url[Index] == TEXT('#'))
		{
			HostEnd = Index;
			break;
		}
	}
	FString Origin = Url.Left(HostEnd);
	// Credentials in the authority ("user:pass@host") are not shown either.
	int32 At = INDEX_NONE;
	if (Origin.FindLastChar(TEXT('@'), At) && At >= HostStart)
	{
		Origin = Origin.Left(HostStart) + Origin.Mid(At + 1);
	}
	return Origin;
}

// The console's "HTTP ..." commands.
class FHttpExec : public FSelfRegisteringExec
{
public:
	explicit FHttpExec(FHttpModule& InModule) : Module(InModule) {}
	bool Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar) override { return Module.Exec(InWorld, Cmd, Ar); }

private:
	FHttpModule& Module;
};

IMPLEMENT_ENGINE_MODULE(FHttpModule, HTTP);

FHttpModule::FHttpModule() = default;
FHttpModule::~FHttpModule() = default;

namespace
{
// Made once: a name made from text looks the text up in the name table, and Get runs every frame.
const FName& ModuleName()
{
	static const FName Name(TEXT("HTTP"));
	return Name;
}
}

// The started module, so that Get (every frame, from any thread) takes neither the module
// manager's lock nor its search; null before StartupModule ends and from ShutdownModule on.
static std::atomic<FHttpModule*> StartedModule{nullptr};

FHttpModule& FHttpModule::Get()
{
	if (FHttpModule* Module = StartedModule.load(std::memory_order_acquire))
	{
		return *Module;
	}
	return FModuleManager::LoadModuleChecked<FHttpModule>(ModuleName());
}

bool FHttpModule::IsAvailable()
{
	return FModuleManager::Get().IsModuleLoaded(ModuleName());
}

void FHttpModule::StartupModule()
{
	curl_global_init(CURL_GLOBAL_DEFAULT);
	ReadConfig();
	HttpManager = std::make_unique<FHttpManager>();
	HttpManager->SetMaxConnectionsPerServer(HttpMaxConnectionsPerServer);
	TickerHandle = FTicker::GetCoreTicker().AddTicker(TEXT("HttpManager"), 0.0f, [this](float DeltaSeconds) {
		HttpManager->Tick(DeltaSeconds);
		return true;
	});
	ConsoleExec = std::make_unique<FHttpExec>(*this);
	StartedModule.store(this, std::memory_order_release);
}

void FHttpModule::ShutdownModule()
{
	StartedModule.store(nullptr, std::memory_order_release);
	ConsoleExec.reset();
	FTicker::GetCoreTicker().RemoveTicker(TickerHandle);
	HttpManager.reset();
	curl_global_cleanup();
}

void FHttpModule::ReadConfig()
{
	if (GConfig)
	{
		GConfig->GetString(TEXT("HTTP"), TEXT("HttpCaFile"), HttpCaFile, GEngineIni);
	}
}

TSharedRef<IHttpRequest> FHttpModule::CreateRequest()
{
	return MakeShared<FCurlHttpRequest>(GetHttpManager());
}

FHttpManager& FHttpModule::GetHttpManager()
{
	CORE_ASSERT(HttpManager != nullptr);
	return *HttpManager;
}

int64 FHttpModule::GetRequestHeadBytes(const IHttpRequest& Request)
{
	// As the request builds its header list: each line ends in one byte, and the two lines it
	// adds of its own ("Expect:", "Content-Type:") are counted whether or not they are sent.
	int64 Bytes = static_cast<int64>(Request.GetURL().ToUtf8().size()) + 8 + 14;
	for (const FString& Line : Request.GetAllHeaders())
	{
		Bytes += static_cast<int64>(Line.ToUtf8().size()) + 1;
	}
	return Bytes;
}

void FHttpModule::SetHttpMaxConnectionsPerServer(int32 MaxConnections)
{
	HttpMaxConnectionsPerServer = MaxConnections;
	if (HttpManager)
	{
		HttpManager->SetMaxConnectionsPerServer(MaxConnections);
	}
}

bool FHttpModule::Exec(UWorld*, const TCHAR* Cmd, FOutputDevice& Ar)
{
	if (FParse::Command(&Cmd, TEXT("HTTP")))
	{
		return HandleHTTPCommand(Cmd, Ar);
	}
	return false;
}

bool FHttpModule::HandleHTTPCommand(const TCHAR* Cmd, FOutputDevice& Ar)
{
	if (FParse::Command(&Cmd, TEXT("DUMPREQ")))
	{
		GetHttpManager().DumpRequests(Ar);
		return true;
	}
	if (FParse::Command(&Cmd, TEXT("TEST")))
	{
		TArray<FString> Args;
		FString(Cmd).ParseIntoArrayWS(Args);
		const int32 Count = Args.Num() > 0 ? FCString::Atoi(*Args[0]) : 0;
		if (Count <= 0 || Args.Num() < 2)
		{
			Ar.Log(TEXT("Usage: HTTP TEST <count> <url>"));
			return true;
		}
		const FString Url = Args[1];
		for (int32 Index = 0; Index < Count; ++Index)
		{
			TSharedRef<IHttpRequest> Request = CreateRequest();
			Request->SetURL(Url);
			Request->OnProcessRequestComplete().BindLambda([Index](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded) {
				LOG_LINE(LogHttp, Display, TEXT("HTTP TEST request %d finished: succeeded=%s code=%d"), Index,
					bSucceeded ? TEXT("true") : TEXT("false"), Response.IsValid() ? Response->GetResponseCode() : 0);
			});
			Request->ProcessRequest();
		}
		Ar.Logf(TEXT("Started %d test requests to %s"), Count, *HttpLog::UrlOrigin(Url));
		return true;
	}
	return false;
}
