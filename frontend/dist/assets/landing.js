// The root page goes on to the panel at once, leaving no entry to go back to.
location.replace('panel.html');
