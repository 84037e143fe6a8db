"""The plug-in of the unified command-line client. What its commands do is kestro-dravik-osc's."""
