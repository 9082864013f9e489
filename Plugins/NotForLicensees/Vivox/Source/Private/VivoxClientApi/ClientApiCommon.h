// Helpers shared by the client layer's state machines: assertion reports and request issue.
#pragma once

#include "VivoxClientApi/IClientApiEventHandler.h"

#include "VoiceSdk.h"

#include <cstdio>
#include <memory>
#include <string>

namespace VivoxClientApi
{
// Reports a broken expectation to the handler (when there is one); the caller then returns.
inline void ReportAssertion(IClientApiEventHandler* handler, const char* function, int line, const char* expression)
{
	if (handler != nullptr)
	{
		handler->onAssertionFailed(function, line, expression);
	}
}

#define VCS_ASSERT_REPORT(handler, function, expression) ::VivoxClientApi::ReportAssertion((handler), (function), __LINE__, (expression))

// A new request of a kind, or null when the SDK cannot make one.
template <typename T>
T* NewRequest(int (*create)(T**))
{
	T* Request = nullptr;
	return create(&Request) == 0 ? Request : nullptr;
}

inline char* SdkCopy(const std::string& text) { return vx_strdup(text.c_str()); }
inline char* SdkCopy(const char* text) { return vx_strdup(text != nullptr ? text : ""); }

// Hands the request to the SDK, which then owns it.
inline void IssueRequest(vx_req_base_t* request)
{
	if (request == nullptr)
	{
		return;
	}
	int outstanding = 0;
	vx_issue_request3(request, &outstanding);
	if (outstanding > 10)
	{
		std::fprintf(stderr, "warning: outstandingRequestCount = %d\n", outstanding);
	}
}

inline std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// A handler may end the object that called it: an application that disconnects from an event
// destroys the login with its session group and channels. An object with more to do after a
// handler call watches its Lifetime across the call and stops when it has ended.
class Lifetime
{
public:
	Lifetime() = default;
	// A copy is another object with a life of its own.
	Lifetime(const Lifetime&) {}
	Lifetime& operator=(const Lifetime&) { return *this; }

	std::weak_ptr<void> Watch() const { return m_token; }

private:
	std::shared_ptr<void> m_token = std::make_shared<char>(0);
};
} // namespace VivoxClientApi
