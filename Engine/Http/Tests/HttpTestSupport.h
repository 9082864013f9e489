// Helpers shared by the HTTP module's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreMinimal.h"
#include "EnginePump.h"
#include "Http.h"
#include "LoopbackBackend.h"

// What one request's completion delegate saw.
struct FCompletionRecord
{
	int32 Count = 0;
	IHttpRequest* Request = nullptr; // not owned: the record lives in the request's own delegate
	FHttpResponsePtr Response;
	bool bSucceeded = false;
	bool bAllOnGameThread = true;
	bool bFiredDuringCall = false;
};

// Binds Request's completion to a fresh record.
inline std::shared_ptr<FCompletionRecord> RecordCompletion(IHttpRequest& Request)
{
	auto Record = std::make_shared<FCompletionRecord>();
	Request.OnProcessRequestComplete().BindLambda([Record](FHttpRequestPtr InRequest, FHttpResponsePtr Response, bool bSucceeded) {
		++Record->Count;
		Record->Request = InRequest.Get();
		Record->Response = Response;
		Record->bSucceeded = bSucceeded;
		Record->bAllOnGameThread &= IsInGameThread();
	});
	return Record;
}

inline bool PumpUntilCompleted(const FCompletionRecord& Record)
{
	return KovoTesting::PumpUntil([&] { return Record.Count > 0; });
}

inline bool PumpUntilAllCompleted(const std::vector<std::shared_ptr<FCompletionRecord>>& Records, double TimeoutSeconds = 30.0)
{
	return KovoTesting::PumpUntil(
		[&] {
			for (const auto& Record : Records)
			{
				if (Record->Count == 0)
				{
					return false;
				}
			}
			return true;
		},
		TimeoutSeconds);
}

inline std::string ToStdString(const TArray<uint8>& Bytes)
{
	return std::string(reinterpret_cast<const char*>(Bytes.GetData()), static_cast<size_t>(Bytes.Num()));
}

// A URL on 127.0.0.1 where nothing listens: the port of a backend that has stopped.
inline FString MakeRefusedUrl()
{
	FString Url;
	{
		FLoopbackBackend Gone;
		Url = Gone.Url(TEXT("/nothing"));
	}
	return Url;
}
