// Small helpers over libstrophe stanzas. Connection thread only, like every libstrophe call.
#pragma once

#include <strophe.h>

#include <memory>
#include <string>

namespace XmppStanza
{
	struct FRelease
	{
		void operator()(xmpp_stanza_t* Stanza) const
		{
			if (Stanza)
			{
				xmpp_stanza_release(Stanza);
			}
		}
	};
	// A stanza this code made and must release.
	using FOwned = std::unique_ptr<xmpp_stanza_t, FRelease>;

	// The attribute's value; empty when absent.
	std::string Attribute(xmpp_stanza_t* Stanza, const char* Name);
	// The first child element with that name (and namespace, when given), or nullptr.
	xmpp_stanza_t* Child(xmpp_stanza_t* Stanza, const char* Name, const char* Ns = nullptr);
	// The concatenated text of the element; empty for nullptr.
	std::string Text(xmpp_stanza_t* Stanza);
	// Text of the named child; empty when absent.
	std::string ChildText(xmpp_stanza_t* Stanza, const char* Name, const char* Ns = nullptr);

	FOwned NewElement(xmpp_ctx_t* Ctx, const char* Name, const char* Ns = nullptr);
	// Adds <Name>Text</Name> (Text made fit for XML) under Parent.
	void AddTextChild(xmpp_ctx_t* Ctx, xmpp_stanza_t* Parent, const char* Name, const std::string& Text);
	// Parent takes Child over.
	void AddChild(xmpp_stanza_t* Parent, FOwned Child);

	// The condition of a stanza of type "error" (the first element inside <error> other than
	// <text>), e.g. "not-authorized"; "undefined-condition" when there is none.
	std::string ErrorCondition(xmpp_stanza_t* Stanza);

	// Element name, type, from, to and id of a stanza for log lines; never the content.
	std::string Describe(xmpp_stanza_t* Stanza);
}
