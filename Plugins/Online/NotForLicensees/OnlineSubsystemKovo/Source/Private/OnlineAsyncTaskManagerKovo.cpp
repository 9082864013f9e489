#include "OnlineAsyncTaskManagerKovo.h"

#include "OnlineSubsystemKovo.h"

FOnlineAsyncTaskManagerKovo::FOnlineAsyncTaskManagerKovo(FOnlineSubsystemKovo* InOnlineSubsystem)
	: KovoSubsystem(InOnlineSubsystem)
{
}

void FOnlineAsyncTaskManagerKovo::OnlineTick()
{
	check(KovoSubsystem);
	check(FPlatformTLS::GetCurrentThreadId() == OnlineThreadId || !FPlatformProcess::SupportsMultithreading());
}
