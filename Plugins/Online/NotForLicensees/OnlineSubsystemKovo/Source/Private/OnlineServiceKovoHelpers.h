// Small helpers shared by the service clients.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemKovoLog.h"

namespace OnlineServiceKovo
{
	/** Overwrites Value with the key of the engine ini section when the key is there. */
	inline void ReadIniString(const FString& Section, const TCHAR* Key, FString& Value)
	{
		GConfig->GetString(*Section, Key, Value, GEngineIni);
	}

	inline void ReadIniBool(const FString& Section, const TCHAR* Key, bool& Value)
	{
		GConfig->GetBool(*Section, Key, Value, GEngineIni);
	}

	/**
	 * Operations whose backend road is not built yet refuse: one warning per call, and the text
	 * that the refusal hands to a completion.
	 */
	inline FString RefuseNotImplemented(const TCHAR* Operation)
	{
		const FString Error = FString::Printf(TEXT("%s is not implemented"), Operation);
		KOVO_LOG(Warning, TEXT("%s"), *Error);
		return Error;
	}
}
