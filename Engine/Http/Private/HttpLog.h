#pragma once

#include "CoreMinimal.h"

DECLARE_LOG_CATEGORY_EXTERN(LogHttp, Log, All);

namespace HttpLog
{
	// The scheme, host and port of a URL: what log lines may show of it. Paths and queries
	// can carry tokens (a session kill names the token in its path).
	FString UrlOrigin(const FString& Url);
}
