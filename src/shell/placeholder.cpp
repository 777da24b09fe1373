// The GTK/WebKit shell lands here.
