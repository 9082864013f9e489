#include "OnlineStompConnectionManagerKovo.h"

FOnlineStompConnectionManagerKovo::FOnlineStompConnectionManagerKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.StompServiceKovo"))
{
}
