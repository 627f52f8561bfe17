// Run by the plan pages after every load: plain text selection off and
// links opened in place.
(function () {
  document.documentElement.style.webkitUserSelect = 'none';
  var links = document.getElementsByTagName('a');
  for (var i = 0; i < links.length; i++) links[i].removeAttribute('target');
  return true;
})();
